#include "pointerproblem.h"

#include "singleinstanceguard.h"

#include <QFile>
#include <QSaveFile>

namespace skrib {

namespace {
const QString kFileName = QStringLiteral("skrib-pointer-problem");
// One line a person reads; anything longer is not the driver's.
constexpr qint64 kLongestLine = 1024;
} // namespace

QString pointerProblemPath()
{
    const QString folder = SingleInstanceGuard::runtimeDirectory();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + kFileName;
}

bool reportPointerProblem(const QString &line)
{
    const QString path = pointerProblemPath();
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(line.left(kLongestLine).toUtf8() + '\n') < 0
        || !file.commit()) {
        qWarning("cannot leave the tray the reason in %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

void clearPointerProblem()
{
    const QString path = pointerProblemPath();
    if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
        qWarning("cannot remove %s", qPrintable(path));
}

std::optional<QString> readPointerProblem()
{
    // The folder is this user's alone (the guard checks); the file is read
    // as plain text of one line.
    QFile file(pointerProblemPath());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString line = QString::fromUtf8(file.read(kLongestLine)).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

} // namespace skrib
