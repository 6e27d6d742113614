#include "singlecoreapplication.h"
#include "skribmonitor.h"

#include <QDebug>

#include <cstdio>

int main(int argc, char **argv)
{
    // The "mouse down/drag/up" lines appear as they happen, in a log file too.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    skrib::SingleCoreApplication application(argc, argv);
    if (application.isRunning()) {
        qDebug() << "mouse driver is already running, exiting";
        return 0;
    }
    skrib::mousedriver::SkribMonitor monitor;
    monitor.tryToConnect();
    return application.exec();
}
