// What a callback thread hands a test or a benchmark, and the waiting for
// it: StreamEnd is the end of a stream (a connection, a replay), set on the
// callback thread and waited for on the test's; Collector adds the items
// that came before it, in order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace vantor::test {

class StreamEnd {
public:
    using Duration = std::chrono::steady_clock::duration;
    static constexpr Duration kForever = Duration::max();

    void end()
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    bool waitForEnd(Duration limit = kForever)
    {
        std::unique_lock lock(mutex_);
        if (limit == kForever) {
            changed_.wait(lock, [this] { return ended_; });
            return true;
        }
        return changed_.wait_for(lock, limit, [this] { return ended_; });
    }
    bool ended() const
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }

protected:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
};

template <class Item>
class Collector : public StreamEnd {
public:
    void add(Item item)
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        changed_.notify_all();
    }
    bool waitForCount(std::size_t count, Duration limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return items_.size() >= count; });
    }
    // Waits until an item satisfies the predicate.
    template <class Predicate>
    bool waitForItem(Predicate predicate, Duration limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            for (const Item &item : items_)
                if (predicate(item))
                    return true;
            return false;
        });
    }
    // Starts again: no items, not ended.
    void clear()
    {
        std::lock_guard lock(mutex_);
        items_.clear();
        ended_ = false;
    }
    // A copy, taken under the lock.
    std::vector<Item> items() const
    {
        std::lock_guard lock(mutex_);
        return items_;
    }
    std::size_t count() const
    {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    std::vector<Item> items_;
};

} // namespace vantor::test
