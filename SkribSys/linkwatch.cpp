/*
 * Decides, at each idle spell of a link, whether to send the poll packet, keep waiting or report
 * the link lost, with listener, poll and flags under one lock and the listener called without it.
 */
#include "linkwatch.h"

void LinkWatch::setListener(CPortManagerDummyCallbackObject *target, PortManagerCallback member)
{
    CriticalSectionLock lock(m_lock);
    m_target = target;
    m_member = member;
}

void LinkWatch::setPollData(const unsigned char *data, unsigned int length)
{
    CriticalSectionLock lock(m_lock);
    m_poll.assign(data, data + length);
}

void LinkWatch::setPollInterval(unsigned int ms)
{
    CriticalSectionLock lock(m_lock);
    m_pollIntervalMs = ms;
}

void LinkWatch::dataSeen()
{
    CriticalSectionLock lock(m_lock);
    m_dataSeen = true;
}

void LinkWatch::idle(CPortManager &manager)
{
    std::vector<unsigned char> poll;
    {
        CriticalSectionLock lock(m_lock);
        if (!manager)
            return;
        // Any packet since the last spell clears the watch, so the next spell starts over with a
        // fresh poll.
        if (m_dataSeen) {
            m_dataSeen = false;
            m_pollSent = false;
            return;
        }
        if (!m_member)
            return;
        if (!m_pollSent) {
            m_missedPolls = 0;
            m_pollSent = true;
            poll = m_poll;
        } else if (m_missedPolls < kPollLimit && ++m_missedPolls < kPollLimit) {
            return;
        }
    }
    // Outside the lock: the listener may close the link.
    if (!poll.empty())
        (void)manager.WriteToSkrib(poll.data(), unsigned(poll.size()));  // an unanswered poll counts, sent or not
    else
        reportDisconnect(manager);
}

void LinkWatch::reportDisconnect(CPortManager &manager)
{
    CPortManagerDummyCallbackObject *target = nullptr;
    PortManagerCallback member = nullptr;
    {
        CriticalSectionLock lock(m_lock);
        target = m_target;
        member = m_member;
    }
    if (member)
        (target->*member)(&manager);
}
