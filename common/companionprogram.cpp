/*
 * Resolves the suite's programs against one folder, a settable override or else the running
 * program's own directory, and starts them detached so they outlive the caller.
 * companionProgramPath and startCompanionProgram both build on companionFolder.
 */
#include "companionprogram.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

namespace skrib {

namespace {

QString &folderSet()
{
    // A function-local static, so it exists on first use; an empty value means no override.
    static QString folder;
    return folder;
}

} // namespace

QString companionFolder()
{
    return folderSet().isEmpty() ? QCoreApplication::applicationDirPath() : folderSet();
}

void setCompanionFolder(const QString &folder) { folderSet() = folder; }

QString companionProgramPath(const char *name)
{
    return companionFolder() + QLatin1Char('/') + QLatin1String(name);
}

bool startCompanionProgram(const char *name, const QStringList &arguments)
{
    return startDetachedProgram(companionProgramPath(name), arguments);
}

bool startDetachedProgram(const QString &path, const QStringList &arguments, const QString &workingFolder)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    if (process.startDetached())
        return true;
    qWarning().noquote() << "cannot start" << path << ":" << process.errorString();
    return false;
}

} // namespace skrib
