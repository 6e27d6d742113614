/*
 * Watches the pointer's session descriptor. Each time it turns readable, check pauses the notifier
 * while the device decides, then re-arms it, or replaces it when the device now reports a
 * different descriptor.
 */
#include "sessionwatch.h"

namespace skrib::mousedriver {

SessionWatch::SessionWatch(PointerDevice &pointer, QObject *parent) : QObject(parent), m_pointer(pointer)
{
    watch();
}

void SessionWatch::watch()
{
    const int descriptor = m_pointer.sessionDescriptor();
    // The same descriptor keeps its notifier; a new one, from a reopened connection, gets a fresh
    // notifier.
    if (m_notifier && m_notifier->socket() == descriptor) {
        m_notifier->setEnabled(true);
        return;
    }
    m_notifier.reset();
    if (descriptor < 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SessionWatch::check);
}

void SessionWatch::check()
{
    // The notifier is disabled so it cannot fire again while sessionGoesOn is running.
    m_notifier->setEnabled(false);
    if (!m_pointer.sessionGoesOn()) {
        m_notifier.reset();
        emit sessionEnded();
        return;
    }
    watch();
}

} // namespace skrib::mousedriver
