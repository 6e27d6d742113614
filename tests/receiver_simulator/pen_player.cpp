/*
 * Plays a recorded file of fixed-size packet records through the receiver as unsolicited packets,
 * on a thread of its own. start reads every record first, then stops any earlier player thread
 * before launching a new one. waitUntilPlayed waits under mutex_ until the thread clears playing_
 * and publishes how many packets it sent.
 */
#include "pen_player.h"

#include "packet_record.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace skrib::sim {

PenPlayer::~PenPlayer()
{
    stop();
}

void PenPlayer::stop()
{
    // Set before notifying, so the player's wait predicate sees it and the thread ends early; it
    // is cleared after the join so the next start's thread does not break at once.
    stopping_ = true;
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    stopping_ = false;
}

bool PenPlayer::start(const std::string &path, std::string *error)
{
    {
        std::lock_guard lock(mutex_);
        if (playing_) {
            *error = "a recording still plays";
            return false;
        }
    }
    std::vector<vantor::PacketRecord> records;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    vantor::PacketRecord record;
    // Only whole records are kept: a trailing short record makes fread return 0 and is dropped.
    while (std::fread(&record, sizeof record, 1, file) == 1)
        records.push_back(record);
    std::fclose(file);
    if (records.empty()) {
        *error = path + ": no packets";
        return false;
    }
    stop();  // the thread of a recording played before
    {
        std::lock_guard lock(mutex_);
        playing_ = true;
        sent_ = 0;
    }
    thread_ = std::thread([this, records = std::move(records)] {
        auto next = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        for (const vantor::PacketRecord &r : records) {
            // Delays add up from one start time, so time spent sending does not stretch the
            // schedule; a negative delay counts as zero.
            next += std::chrono::milliseconds(r.delayMs > 0 ? r.delayMs : 0);
            {
                std::unique_lock lock(mutex_);
                // True only when stopping_ was seen, so the packet due at this time is not sent.
                if (changed_.wait_until(lock, next, [this] { return stopping_.load(); }))
                    break;
            }
            receiver_.sendUnsolicited(Packet(std::begin(r.packet), std::end(r.packet)));
            ++sent;
        }
        std::lock_guard lock(mutex_);
        playing_ = false;
        sent_ = sent;
        changed_.notify_all();
    });
    return true;
}

bool PenPlayer::waitUntilPlayed(std::chrono::milliseconds limit, std::size_t *sent)
{
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return !playing_; }))
        return false;
    *sent = sent_;
    return true;
}

} // namespace skrib::sim
