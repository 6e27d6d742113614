// A data processor's subscriber for tests: keeps every point and message,
// and waits for the end of the connection.
#pragma once

#include "data_subscriber.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace vantor::test {

class PointCollector : public DataSubscriber {
public:
    void ProcessOutput(const BoardPoint &point) override
    {
        std::lock_guard lock(mutex);
        points.push_back(point);
    }
    void SendMessageToClient(const wbapi::Event &event) override
    {
        std::lock_guard lock(mutex);
        events.push_back(event.type());
    }
    void OnDisconnect() override
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }
    bool waitForEnd(std::chrono::seconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [this] { return ended; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<BoardPoint> points;
    std::vector<int> events;
    bool ended = false;
};

} // namespace vantor::test
