/*
 * Runs the forged-record listener helper as the account kUid through setpriv, and reads the
 * helper's printed output to answer isListening(), connections() and bytesReceived(). The output
 * accumulates, so the counts cover the whole run up to the call. stop() kills the helper, and the
 * destructor calls it.
 */
#include "foreignlistener.h"

#include "protocol.h"

#include <unistd.h>

namespace skrib::test {

bool ForeignListener::isAvailable()
{
    return ::getuid() == 0;
}

ForeignListener::ForeignListener(const SuiteEnvironment &environment, const QByteArray &forged)
    : m_process(std::make_unique<ProgramProcess>(environment, QStringLiteral("setpriv")))
{
    const QString id = QString::number(kUid);
    // Debian's python3: one found on root's PATH may live where nobody cannot go.
    m_process->start({"--reuid=" + id, "--regid=" + id, "--clear-groups", "/usr/bin/python3",
                      QStringLiteral(SKRIB_FOREIGN_LISTENER_SCRIPT), QString::number(kServicePort),
                      QString::fromLatin1(forged.toHex())});
    m_listening = m_process->waitForOutput(QStringLiteral("listening"), 10000);
}

ForeignListener::~ForeignListener()
{
    stop();
}

void ForeignListener::stop()
{
    m_process->kill();
    m_listening = false;
}

int ForeignListener::connections()
{
    // Counts every occurrence of "connection" anywhere in the output, not the number of lines.
    return int(m_process->output().count(QStringLiteral("connection")));
}

int ForeignListener::bytesReceived()
{
    int total = 0;
    for (const QString &line : m_process->output().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("received ")))
            total += line.mid(9).toInt();
    return total;
}

} // namespace skrib::test
