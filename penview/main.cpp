// skrib-pen-view: the live view of the pen and the receiver, for the
// technician called because "the pen jumps".
#include "pendiagnosticsmodel.h"
#include "penrecorder.h"
#include "penviewwindow.h"
#include "quitonsignal.h"
#include "skribmonitor.h"

#include <QApplication>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {
// The view must not disturb what it shows: its drawing yields the processor
// to the service's pen path and to the desktop, this many steps below the
// priority it was started with. Set before any thread starts, so that all
// of the view's threads have it.
constexpr int kViewNiceness = 10;
} // namespace

int main(int argc, char **argv)
{
    errno = 0;
    if (::nice(kViewNiceness) == -1 && errno != 0)
        std::fprintf(stderr, "skrib-pen-view: cannot lower its priority: %s\n", std::strerror(errno));
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("skrib-pen-view"));
    skrib::QuitOnSignal quitOnSignal;
    using namespace skrib::penview;

    PenDiagnosticsModel model;
    PenRecorder recorder;
    skrib::client::SkribMonitor link(false, true, false);  // device units: the board's own
    QObject::connect(&link, &skrib::client::SkribMonitor::diagnosticRecord, &model, &PenDiagnosticsModel::take);
    QObject::connect(&link, &skrib::client::SkribMonitor::diagnosticRecord, &recorder, &PenRecorder::take);
    QObject::connect(&link, &skrib::client::SkribMonitor::stylusSample, &model,
                     [&model](int x, int y, bool down) { model.takePosition(x, y, down, skrib::steadyNowUs()); });
    link.askPenDiagnostics(true);

    // Recordings for a support request go where the user keeps documents.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    PenViewWindow window(link, model, recorder, folder);
    window.resize(1100, 700);
    window.show();
    link.monitorConnect();
    return application.exec();
}
