#include "monitorwatch.h"
#include "pointerproblem.h"
#include "quitonsignal.h"
#include "pointerbackends.h"
#include "sessionwatch.h"
#include "singlecoreapplication.h"
#include "skribmonitor.h"
#include "tracing.h"

#include <QDebug>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    skrib::keepTracesOffUnlessAsked();
    // The "mouse down/drag/up" traces appear as they happen, in a log file too.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    skrib::SingleCoreApplication application(argc, argv);
    if (!application.hasPrivateFolder()) {
        qWarning().noquote() << application.problem();
        return 1;
    }
    if (application.isRunning()) {
        qDebug() << "mouse driver is already running, exiting";
        return 0;
    }
    using namespace skrib::mousedriver;
    // --pointer x11|uinput forces a back end; else the session's type says.
    std::string_view backendName = sessionBackend(std::getenv("XDG_SESSION_TYPE"));
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--pointer")); at >= 0) {
        static const QByteArray chosen = arguments.value(at + 1).toUtf8();
        backendName = std::string_view(chosen.constData(), std::size_t(chosen.size()));
    }
    const PointerBackend *backend = pointerBackend(backendName);
    if (!backend) {
        std::fprintf(stderr, "--pointer takes x11 or uinput, not \"%.*s\"\n", int(backendName.size()),
                     backendName.data());
        return 2;
    }
    // Why the pen cannot move the pointer, on the terminal and for the tray.
    const auto cannotInject = [](const std::string &reason) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        skrib::reportPointerProblem(QString::fromStdString(reason));
    };
    const std::unique_ptr<PointerDevice> pointer = backend->create();
    if (!pointer->ready()) {
        cannotInject(pointer->unavailableReason());
        return 1;
    }
    skrib::clearPointerProblem();
    // Stopped from outside, it ends as on its own: the pointer device lets
    // go of what it holds and, through uinput, goes away.
    skrib::QuitOnSignal quitOnSignal;
    SkribMonitor monitor(*pointer);
    // A pointer that cannot be reached ends the driver: a driver that takes
    // the pen and moves nothing would hide the fault from the user.
    QObject::connect(&monitor, &SkribMonitor::pointerUnavailable, &application, [&pointer, &cannotInject] {
        cannotInject(pointer->unavailableReason());
        QCoreApplication::exit(1);
    });
    // The driver outlives the service's restarts, not the user's X session.
    SessionWatch session(*pointer);
    QObject::connect(&session, &SessionWatch::sessionEnded, &application, [] {
        std::fprintf(stderr, "the X session has ended\n");
        QCoreApplication::exit(0);
    });
    // Where the calibration's monitor is now, for the service.
    MonitorWatch monitors;
    monitor.setMonitors(monitors.monitors());
    pointer->setMonitors(monitors.monitors());
    QObject::connect(&monitors, &MonitorWatch::monitorsChanged, &monitor, [&] {
        monitor.setMonitors(monitors.monitors());
        pointer->setMonitors(monitors.monitors());
    });
    monitor.tryToConnect();
    return application.exec();
}
