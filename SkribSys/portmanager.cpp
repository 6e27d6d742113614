/*
 * Keeps the packet-type table that the command path and the read thread share: each type maps to
 * at most one owner entry, a request or a subscription, and every change happens under
 * m_tableMutex. Callers claim types with RequestData or SetDataCallbackFunction, and
 * NewDataArrived hands each packet to its owner. The cancel helper frees an owner together with
 * all of its types, and CloseConnection and the destructor free whatever is still owned.
 */
#include "portmanager.h"

#include <cstring>

CPortManager::CPortManager(int packetSize, unsigned int restartDelayMs)
    : m_packetSize(packetSize)
{
    // Only the restart delay comes from the caller; the retry, settle and reconnect-limit timings
    // keep their defaults unless a subclass calls setRestartTiming.
    m_restartTiming.delayMs = restartDelayMs;
}

CPortManager::~CPortManager()
{
    const std::lock_guard lock(m_tableMutex);
    for (auto &[type, entry] : m_packetTypes)
        if (entry)
            cancel(entry->types);
}

bool CPortManager::CloseConnection()
{
    const std::lock_guard lock(m_tableMutex);
    for (auto &[type, entry] : m_packetTypes)
        if (entry)
            cancel(entry->types);
    m_packetTypes.clear();
    return true;
}

// The base class has no link watch, so it takes no disconnect listener and reports false;
// CSerial_PM overrides this.
bool CPortManager::SetCallbackOnDisconnect(CPortManagerDummyCallbackObject *, PortManagerCallback) { return false; }

bool CPortManager::typesFree(const std::vector<unsigned char> &types) const
{
    for (unsigned char type : types)
        if (const auto owner = m_packetTypes.find(type); owner != m_packetTypes.end() && owner->second)
            return false;
    return true;
}

void CPortManager::own(pmDataRequestStruct *entry)
{
    for (unsigned char type : entry->types)
        m_packetTypes[type] = entry;
}

void CPortManager::cancel(std::vector<unsigned char> types)  // a copy: the owner it frees may hold the list
{
    for (unsigned char type : types) {
        const auto owner = m_packetTypes.find(type);
        // Freeing one entry nulls every type it owns, so a later listed type of the same entry
        // finds a null owner here and is skipped instead of being deleted twice.
        if (owner == m_packetTypes.end() || !owner->second)
            continue;
        pmDataRequestStruct *entry = owner->second;
        for (unsigned char owned : entry->types)
            m_packetTypes[owned] = nullptr;
        delete entry;
    }
}

bool CPortManager::SetDataCallbackFunction(std::vector<unsigned char> types, CPortManagerDummyCallbackObject *target,
                                           PortManagerCallback member, unsigned char *buffer)
{
    const std::lock_guard lock(m_tableMutex);
    if (!typesFree(types))
        return false;
    // An empty list claims nothing and allocates no entry, yet still reports success.
    if (types.empty())
        return true;
    // A subscription carries no count or event; its non-null member is what tells NewDataArrived
    // it is not a request.
    own(new pmDataRequestStruct{buffer, 0, nullptr, target, member, std::move(types)});
    return true;
}

bool CPortManager::SetDataCallbackFunction(unsigned char type, CPortManagerDummyCallbackObject *target,
                                           PortManagerCallback member, unsigned char *buffer)
{
    return SetDataCallbackFunction(std::vector<unsigned char>{type}, target, member, buffer);
}

bool CPortManager::RequestData(std::vector<unsigned char> types, unsigned char *buffer, unsigned int count,
                               myEvent *event)
{
    const std::lock_guard lock(m_tableMutex);
    if (!typesFree(types))
        return false;
    if (types.empty())
        return true;
    own(new pmDataRequestStruct{buffer, count, event, nullptr, nullptr, std::move(types)});
    return true;
}

bool CPortManager::RequestData(unsigned char type, unsigned char *buffer, unsigned int count, myEvent *event)
{
    return RequestData(std::vector<unsigned char>{type}, buffer, count, event);
}

bool CPortManager::CancelDataRequest(std::vector<unsigned char> types)
{
    const std::lock_guard lock(m_tableMutex);
    cancel(types);
    return true;
}

bool CPortManager::CancelDataRequest(unsigned char type) { return CancelDataRequest(std::vector<unsigned char>{type}); }

bool CPortManager::PacketTypeInUse(unsigned char type)
{
    const std::lock_guard lock(m_tableMutex);
    const auto owner = m_packetTypes.find(type);
    return owner != m_packetTypes.end() && owner->second;
}

bool CPortManager::NewDataArrived(unsigned char type, unsigned char *packet)
{
    std::unique_lock lock(m_tableMutex);
    pmDataRequestStruct *entry = m_packetTypes[type];  // a type not seen before is free
    if (!entry)
        return false;
    // Exactly m_packetSize bytes are copied each time, so a subscriber's buffer must hold one
    // packet and a request's buffer must hold count packets.
    std::memcpy(entry->buffer, packet, std::size_t(m_packetSize));
    if (entry->member) {
        // Every packet overwrites the last; the callback may ask for or
        // cancel types, so it runs without the table held.
        CPortManagerDummyCallbackObject *target = entry->target;
        const PortManagerCallback member = entry->member;
        lock.unlock();
        (target->*member)(this);
        return true;
    }
    entry->buffer += m_packetSize;
    // With count 3 and 8-byte packets, the packets land at buffer+0, +8 and +16 while remaining
    // goes 3, 2, 1, and the third packet completes the request; a count of 0 completes on the
    // first packet, like 1.
    if (entry->remaining > 1) {
        --entry->remaining;
        return false;
    }
    // The event is taken before cancel deletes the entry, and it is set only after the lock is
    // released, so a waiter woken by it finds the types already free.
    myEvent *event = entry->event;
    cancel(std::vector<unsigned char>{type});
    lock.unlock();
    SetEvent(event);
    return true;
}
