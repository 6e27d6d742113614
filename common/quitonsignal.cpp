/*
 * Turns SIGTERM and SIGINT into a quit of the Qt event loop through a pipe: the handler writes the
 * signal number as one byte, a socket notifier on the read end wakes the event loop's thread, and
 * quit() drains the pipe and ends the loop.
 */
#include "quitonsignal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace skrib {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};
volatile std::sig_atomic_t signalWriteEnd = -1;

extern "C" void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (signalWriteEnd >= 0)
        (void)!::write(signalWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitOnSignal::QuitOnSignal(QObject *parent) : QObject(parent)
{
    // Non-blocking, so the handler never blocks on a full pipe and quit()'s read loop stops once
    // the pipe is empty.
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "cannot watch for SIGTERM and SIGINT:" << std::strerror(errno);
        return;
    }
    signalWriteEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::quit);
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignal::~QuitOnSignal()
{
    if (m_pipe[0] < 0)
        return;
    // Default handling comes back before the write end is forgotten and closed, so a later signal
    // ends the process.
    for (int signal : kQuitSignals)
        std::signal(signal, SIG_DFL);
    signalWriteEnd = -1;
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void QuitOnSignal::quit()
{
    unsigned char signal = 0;
    // Drains every queued byte so the notifier does not fire again; the last byte read is the
    // signal reported.
    while (::read(m_pipe[0], &signal, 1) == 1) {
    }
    qInfo() << "ending on signal" << signal;
    QCoreApplication::quit();
}

} // namespace skrib
