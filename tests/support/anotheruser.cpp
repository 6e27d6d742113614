/*
 * Starts helper programs as the account with uid ForeignListener::kUid through setpriv, which sets
 * the real and effective user and group ids to it and drops all supplementary groups before
 * running the given command. startAsAnotherUser is the base, and startInstanceTrap and
 * ForeignListener's constructor build their python3 command lines on it. ForeignListener then
 * reads the helper's accumulated output to count connections and received bytes, so its counters
 * reflect only what the process has printed by the time they are called.
 */
#include "anotheruser.h"

#include "protocol.h"

#include <unistd.h>

namespace skrib::test {

namespace {
// Debian's python3: one found on root's PATH may live where nobody cannot go.
const QString kSystemPython = QStringLiteral("/usr/bin/python3");
} // namespace

bool ForeignListener::isAvailable()
{
    // Checks the real uid, not the effective one, since setpriv can only switch to another account
    // when run by root.
    return ::getuid() == 0;
}

std::unique_ptr<ProgramProcess> startAsAnotherUser(const SuiteEnvironment &environment, const QStringList &command,
                                                   const std::optional<QProcessEnvironment> &surroundings)
{
    auto process = std::make_unique<ProgramProcess>(environment, QStringLiteral("setpriv"));
    if (surroundings)
        process->setEnvironment(*surroundings);
    // The same number serves as both uid and gid, so 65534 gives --reuid=65534 and --regid=65534.
    const QString id = QString::number(ForeignListener::kUid);
    process->start(QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups"} + command);
    return process;
}

std::unique_ptr<ProgramProcess> startInstanceTrap(const SuiteEnvironment &environment, const QStringList &folders,
                                                  const QStringList &names)
{
    return startAsAnotherUser(environment, QStringList{kSystemPython, SKRIB_PLANT_INSTANCE_FILES_SCRIPT,
                                                       folders.join(QLatin1Char(','))}
                                               + names);
}

ForeignListener::ForeignListener(const SuiteEnvironment &environment, const QByteArray &forged)
    : m_process(startAsAnotherUser(environment, {kSystemPython, SKRIB_FOREIGN_LISTENER_SCRIPT,
                                                 QString::number(kServicePort), QString::fromLatin1(forged.toHex())}))
{
    // Blocks for up to 10000 ms until the helper prints "listening"; on a timeout isListening()
    // reports false.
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
