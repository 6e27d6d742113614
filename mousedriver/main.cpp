#include "singlecoreapplication.h"
#include "skribmonitor.h"

#include <QDebug>

int main(int argc, char **argv)
{
    skrib::SingleCoreApplication application(argc, argv);
    if (application.isRunning()) {
        qDebug() << "mouse driver is already running, exiting";
        return 0;
    }
    skrib::SkribMonitor monitor;
    monitor.tryToConnect();
    return application.exec();
}
