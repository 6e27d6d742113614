/*
 * Runs the seat script under the system Python with a temporary folder and one "uid:name[:active]"
 * argument per session, reads the bus address it prints, then talks to it line by line over
 * standard input and output. Every read waits at most kAnswerTimeoutMs.
 */
#include "logindseat.h"

#include <QFile>

namespace skrib::test {

namespace {
const QString kSystemPython = QStringLiteral("/usr/bin/python3");
constexpr int kAnswerTimeoutMs = 10000;

// The next line of the script's output, or an empty one.
QString readLine(QProcess &process)
{
    // A timeout or a process that stops writing gives the empty string, which no caller's
    // comparison matches.
    while (!process.canReadLine())
        if (!process.waitForReadyRead(kAnswerTimeoutMs))
            return QString();
    return QString::fromUtf8(process.readLine()).trimmed();
}
} // namespace

bool LogindSeat::isAvailable()
{
    // Checks for the files only; nothing is run.
    return QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbus/service.py"))
        && QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/gi")) && QFile::exists(QStringLiteral("/usr/bin/dbus-daemon"));
}

LogindSeat::LogindSeat(const QList<Session> &sessions)
{
    QStringList arguments{QStringLiteral(SKRIB_LOGIND_SEAT_SCRIPT), m_folder.path()};
    for (const Session &session : sessions)
        arguments << QStringLiteral("%1:%2%3").arg(session.uid).arg(session.name,
                                                                     session.active ? QStringLiteral(":active") : "");
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is discarded so only the script's answer lines reach readLine.
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(kSystemPython, arguments);
    const QString ready = readLine(m_process);
    // mid(8) drops "address "; any other first line, or none in time, leaves m_address empty.
    if (ready.startsWith(QStringLiteral("address ")))
        m_address = ready.mid(8);
}

LogindSeat::~LogindSeat()
{
    m_process.closeWriteChannel();  // the script ends with its input
    // Killed when it has not ended in time; the last wait reaps it either way.
    if (!m_process.waitForFinished(kAnswerTimeoutMs))
        m_process.kill();
    m_process.waitForFinished();
}

bool LogindSeat::switchTo(const QString &session)
{
    m_process.write(QStringLiteral("switch %1\n").arg(session).toUtf8());
    // True only when the answer is exactly "switched " followed by the same name.
    return readLine(m_process) == QStringLiteral("switched ") + session;
}

} // namespace skrib::test
