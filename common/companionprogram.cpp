#include "companionprogram.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

namespace skrib {

QString companionProgramPath(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

bool startCompanionProgram(const char *name, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(companionProgramPath(name));
    process.setArguments(arguments);
    if (process.startDetached())
        return true;
    qWarning().noquote() << "cannot start" << process.program() << ":" << process.errorString();
    return false;
}

} // namespace skrib
