// The watch over an idle link, and the listener told when the link is
// lost. When a spell passes without a packet from the receiver, the manager
// sends it the poll packet (GetLastStat); when polls go unanswered the poll
// limit's number of times, the link counts as lost and the listener hears
// of it (again at every later spell until data comes).
//
// Threads: any; its lock (the managers' lock B) guards the listener, the
// poll and the flags. The listener is called without it.
#pragma once

#include "packets.h"
#include "portmanager.h"

#include <vector>

class LinkWatch {
public:
    static constexpr int kPollLimit = 2;  // also the idle spell of a serial link, in seconds
    static constexpr unsigned int kDefaultPollIntervalMs = 1000;

    LinkWatch() { InitializeCriticalSection(&m_lock); }
    ~LinkWatch() { DeleteCriticalSection(&m_lock); }
    LinkWatch(const LinkWatch &) = delete;
    LinkWatch &operator=(const LinkWatch &) = delete;

    pthread_mutex_t &lock() { return m_lock; }

    void setListener(CPortManagerDummyCallbackObject *target, PortManagerCallback member);
    void setPollData(const unsigned char *data, unsigned int length);
    // Kept for callers; the spell does not follow it.
    void setPollInterval(unsigned int ms);
    void dataSeen();

    // An idle spell of the manager's link has passed.
    void idle(CPortManager &manager);
    // Tells the listener, if there is one, that the manager's link is lost.
    void reportDisconnect(CPortManager &manager);

private:
    pthread_mutex_t m_lock;
    CPortManagerDummyCallbackObject *m_target = nullptr;
    PortManagerCallback m_member = nullptr;
    bool m_dataSeen = false;
    bool m_pollSent = false;
    int m_missedPolls = 0;
    unsigned int m_pollIntervalMs = kDefaultPollIntervalMs;
    std::vector<unsigned char> m_poll{std::begin(skribsys::kLinkPollPacket), std::end(skribsys::kLinkPollPacket)};
};
