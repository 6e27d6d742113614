// A data processor's subscriber for tests: keeps every point and message,
// and waits for the end of the connection.
#pragma once

#include "collector.h"
#include "data_subscriber.h"

#include <chrono>
#include <vector>

namespace vantor::test {

class PointCollector : public DataSubscriber {
public:
    void ProcessOutput(const BoardPoint &point) override { points_.add(point); }
    void SendMessageToClient(const wbapi::Event &event) override { events_.add(event.type()); }
    void OnDisconnect() override { points_.end(); }

    bool waitForEnd(std::chrono::seconds limit = std::chrono::seconds(20)) { return points_.waitForEnd(limit); }
    std::vector<BoardPoint> points() const { return points_.items(); }
    std::vector<int> events() const { return events_.items(); }

private:
    Collector<BoardPoint> points_;
    Collector<int> events_;
};

} // namespace vantor::test
