/*
 * Watches the folder of the driver's problem file and rereads the file on each change there,
 * emitting problemChanged only when the text differs from the one held.
 */
#include "pointerproblemwatch.h"

#include "pointerproblem.h"

#include <QFileInfo>

namespace skrib::prefs {

PointerProblemWatch::PointerProblemWatch(QObject *parent) : QObject(parent)
{
    const QString path = pointerProblemPath();
    // With no path nothing is watched and the problem stays empty.
    if (path.isEmpty())
        return;
    m_folder.addPath(QFileInfo(path).path());
    connect(&m_folder, &QFileSystemWatcher::directoryChanged, this, &PointerProblemWatch::reread);
    m_problem = readPointerProblem().value_or(QString());
}

void PointerProblemWatch::reread()
{
    const QString problem = readPointerProblem().value_or(QString());
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit problemChanged(m_problem);
}

} // namespace skrib::prefs
