/*
 * Starts trayer on the given display and polls every 50 ms, for up to 10 s, until the display's
 * system tray selection has an owner; that result becomes m_ready. The destructor asks trayer to
 * end and kills it when it has not ended within 3 s.
 */
#include "trayhost.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QThread>

#include <X11/Xlib.h>

#include <csignal>
#include <sys/prctl.h>

namespace skrib::test {

namespace {

// True when a program owns the display's system tray selection.
bool trayOwned(const QString &display)
{
    // Each check opens and closes its own connection, so none is held between polls; a display
    // that cannot be opened counts as not owned.
    Display *d = XOpenDisplay(display.toLatin1().constData());
    if (!d)
        return false;
    const Atom selection = XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False);
    const bool owned = XGetSelectionOwner(d, selection) != None;
    XCloseDisplay(d);
    return owned;
}

} // namespace

TrayHost::TrayHost(const QString &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    m_process.setProcessEnvironment(env);
    // A test that dies leaves no tray behind (it would hold the test's output open).
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // trayer's errors reach the test's own error output, while its standard output is discarded.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("trayer"),
                    {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "32",
                     "--SetDockType", "true", "--transparent", "false", "--expand", "true"});
    const QDeadlineTimer deadline(10000);
    // The loop also ends when trayer exits; the assignment in the condition keeps the last check,
    // so m_ready stays false on time-out or exit.
    while (!deadline.hasExpired() && m_process.state() != QProcess::NotRunning && !(m_ready = trayOwned(display)))
        QThread::msleep(50);
}

TrayHost::~TrayHost()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

} // namespace skrib::test
