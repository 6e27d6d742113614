// A port manager owns one link to the receiver (USB, a serial line, an
// RFCOMM channel): it opens it, reads the receiver's fixed-size packets on
// a thread of its own, routes each by its type byte (byte 0) to whoever
// asked for that type, writes packets, and watches an idle link.
//
// Who asks for a type: a subscription (every packet of its types lands in
// its buffer, then its callback runs) or a request (the next count packets
// of any of its types fill its buffer one after the other; its event is set
// with the last, and its types are free again). A type has one owner at a
// time; a packet nobody owns is dropped.
//
// Threads: the routing runs on the read thread, the requests and
// subscriptions come from the command path; the type table is guarded, and a
// subscription's callback runs without the guard held, so it may still be
// running when a cancel from another thread returns: a subscriber outlives
// its subscription's link (or cancels from its own callback).
#pragma once

#include "shims.h"
#include "skribsys_api.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

class CPortManager;

// What a subscriber or disconnect listener derives from, so that its member
// functions can be called back through a pointer to this base.
class CPortManagerDummyCallbackObject {};
using PortManagerCallback = void (CPortManagerDummyCallbackObject::*)(CPortManager *);

template <class Listener>
PortManagerCallback portManagerCallback(void (Listener::*member)(CPortManager *))
{
    return static_cast<PortManagerCallback>(member);
}

struct pmDataRequestStruct {
    unsigned char *buffer = nullptr;
    unsigned int remaining = 0;       // requests: packets still expected
    myEvent *event = nullptr;         // requests: set with the last packet
    CPortManagerDummyCallbackObject *target = nullptr;
    PortManagerCallback member = nullptr;  // subscriptions; null marks a request
    std::vector<unsigned char> types;  // every type this entry owns
};

// How the host waits on a receiver that restarts: before it opens the link
// again (the receiver's own restart), between attempts to open it, and for
// the receiver to settle once the link is open, giving up after the limit.
// A real receiver needs these; a simulated one may shorten them together.
struct RestartTiming {
    static constexpr unsigned int kDefaultDelayMs = 1000;
    static constexpr unsigned int kDefaultRetryMs = 500;
    static constexpr unsigned int kDefaultSettleMs = 500;
    static constexpr unsigned int kDefaultReconnectLimitMs = 60000;

    unsigned int delayMs = kDefaultDelayMs;
    unsigned int retryMs = kDefaultRetryMs;
    unsigned int settleMs = kDefaultSettleMs;
    unsigned int reconnectLimitMs = kDefaultReconnectLimitMs;
};

class SKRIBSYS_API CPortManager {
public:
    static constexpr unsigned int kDefaultRestartDelayMs = RestartTiming::kDefaultDelayMs;

    CPortManager(int packetSize, unsigned int restartDelayMs = kDefaultRestartDelayMs);
    virtual ~CPortManager();
    CPortManager(const CPortManager &) = delete;
    CPortManager &operator=(const CPortManager &) = delete;

    [[nodiscard]] virtual bool InitializeConnection() = 0;
    [[nodiscard]] virtual bool PrepareToCloseConnection() = 0;
    // Frees every request and subscription.
    virtual bool CloseConnection();
    [[nodiscard]] virtual bool WriteToSkrib(unsigned char *data, unsigned int length) = 0;
    // For each listed type that is owned: frees its owner and every type of it.
    virtual bool CancelDataRequest(std::vector<unsigned char> types);
    [[nodiscard]] virtual bool SetCallbackOnDisconnect(CPortManagerDummyCallbackObject *target,
                                                       PortManagerCallback member);

    // Subscribes to the types: false, changing nothing, when one is owned.
    [[nodiscard]] bool SetDataCallbackFunction(std::vector<unsigned char> types,
                                               CPortManagerDummyCallbackObject *target, PortManagerCallback member,
                                               unsigned char *buffer);
    [[nodiscard]] bool SetDataCallbackFunction(unsigned char type, CPortManagerDummyCallbackObject *target,
                                               PortManagerCallback member, unsigned char *buffer);
    // Asks for the next count packets of any of the types: false, changing
    // nothing, when one is owned; true and nothing asked for an empty list.
    [[nodiscard]] bool RequestData(std::vector<unsigned char> types, unsigned char *buffer, unsigned int count,
                                   myEvent *event);
    [[nodiscard]] bool RequestData(unsigned char type, unsigned char *buffer, unsigned int count, myEvent *event);
    bool CancelDataRequest(unsigned char type);
    [[nodiscard]] bool PacketTypeInUse(unsigned char type);
    // A packet from the receiver, from the read thread: true when it went
    // to a subscriber or completed a request.
    bool NewDataArrived(unsigned char type, unsigned char *packet);

    explicit operator bool() const { return m_connected; }
    operator void *() const { return m_connected ? const_cast<CPortManager *>(this) : nullptr; }
    bool operator!() const { return !m_connected; }

    [[nodiscard]] int GetPacketSize() const { return m_packetSize; }
    [[nodiscard]] unsigned int GetRestartDelay() const { return m_restartTiming.delayMs; }
    [[nodiscard]] const RestartTiming &GetRestartTiming() const { return m_restartTiming; }
    void SetUniqueId(void *id) { m_uniqueId = id; }
    [[nodiscard]] void *GetUniqueId() const { return m_uniqueId; }

protected:
    void setRestartTiming(const RestartTiming &timing) { m_restartTiming = timing; }
    void setConnected(bool connected) { m_connected = connected; }
    [[nodiscard]] bool isConnected() const { return m_connected; }

private:
    [[nodiscard]] bool typesFree(const std::vector<unsigned char> &types) const;  // under the table's lock
    void own(pmDataRequestStruct *entry);                             // likewise
    void cancel(std::vector<unsigned char> types);                    // likewise

    const int m_packetSize;
    RestartTiming m_restartTiming;
    std::atomic<bool> m_connected{false};
    mutable std::mutex m_tableMutex;
    std::map<unsigned char, pmDataRequestStruct *> m_packetTypes;  // null: the type is free
    void *m_uniqueId = nullptr;
};
