#include "lumoconnection.h"
#include "pendriverservice.h"
#include "tracing.h"

#include <QDebug>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    skrib::keepTracesOffUnlessAsked();
    // Every trace carries the time of day, where it was written and by whom.
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{file}:%{line} %{function}: %{message}"));
    qDebug() << "start";
    skrib::PenDriverService service(argc, argv);
    const int status = service.exec();
    // An attempt to open the receiver may still wait on a Bluetooth adapter
    // that takes seconds to fail: the service ends now, without the
    // clean-up at exit whose objects that thread still uses.
    if (skrib::LumoConnection::attemptsStillRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
