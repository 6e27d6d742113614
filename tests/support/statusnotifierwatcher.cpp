/*
 * Runs the watcher script under the system Python and talks to it line by line over its standard
 * input and output. The constructor starts it and takes the bus address from its first line, each
 * ask writes one command and gathers the answer's lines, and the destructor closes the script's
 * input so that it ends. Every read of a line waits at most 20 s for data.
 */
#include "statusnotifierwatcher.h"

#include "logindseat.h"

namespace skrib::test {

namespace {
const QString kSystemPython = QStringLiteral("/usr/bin/python3");
constexpr int kAnswerTimeoutMs = 20000;

// The next line of the script's output, or nothing.
std::optional<QString> readLine(QProcess &process)
{
    // waitForReadyRead can bring part of a line, so it loops until a whole line is buffered; 20 s
    // with no new data gives nothing.
    while (!process.canReadLine())
        if (!process.waitForReadyRead(kAnswerTimeoutMs))
            return std::nullopt;
    return QString::fromUtf8(process.readLine()).trimmed();
}
} // namespace

bool StatusNotifierWatcher::isAvailable()
{
    return LogindSeat::isAvailable();  // the same bus and bindings
}

StatusNotifierWatcher::StatusNotifierWatcher()
{
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(kSystemPython, {QStringLiteral(SKRIB_STATUS_NOTIFIER_WATCHER_SCRIPT), m_folder.path()});
    const std::optional<QString> ready = readLine(m_process);
    // "address " is 8 characters, so mid(8) keeps just the address; any other first line, or none
    // in time, leaves m_address empty.
    if (ready && ready->startsWith(QStringLiteral("address ")))
        m_address = ready->mid(8);
}

StatusNotifierWatcher::~StatusNotifierWatcher()
{
    m_process.closeWriteChannel();  // the script ends with its input
    if (!m_process.waitForFinished(kAnswerTimeoutMs))
        m_process.kill();
    m_process.waitForFinished();
}

std::optional<QStringList> StatusNotifierWatcher::ask(const QString &command)
{
    m_process.write(command.toUtf8() + '\n');
    QStringList lines;
    while (const std::optional<QString> line = readLine(m_process)) {
        if (*line == QLatin1String("ok"))
            return lines;
        // "error: " is 7 characters, so mid(7) keeps only the script's reason.
        if (line->startsWith(QLatin1String("error: "))) {
            m_error = line->mid(7);
            return std::nullopt;
        }
        lines << *line;
    }
    // Reached when the script stopped answering before "ok" or an error line; any lines already
    // read are dropped.
    m_error = QStringLiteral("no answer to \"%1\"").arg(command);
    return std::nullopt;
}

} // namespace skrib::test
