#include "pendriverservice.h"
#include "tracing.h"

#include <QDebug>

int main(int argc, char **argv)
{
    // Every trace carries the time of day, where it was written and by whom.
    skrib::keepTracesOffUnlessAsked();
    qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{file}:%{line} %{function}: %{message}"));
    qDebug() << "start";
    skrib::PenDriverService service(argc, argv);
    return service.exec();
}
