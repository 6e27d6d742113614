// Programs of another account (nobody), for the tests of what this user's
// programs trust. Starting them needs root (ForeignListener::isAvailable()
// tells); the tests that use them skip without.
#pragma once

#include "serviceprocess.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace skrib::test {

// A program holding the service's port 127.0.0.1:7802 that sends forged
// records to every connection and reports what it gets.
class ForeignListener {
public:
    static constexpr uid_t kUid = 65534;  // nobody
    static bool isAvailable();

    // Starts it and waits until it listens; forged goes to every connection.
    ForeignListener(const SuiteEnvironment &environment, const QByteArray &forged);
    ~ForeignListener();
    bool isListening() const { return m_listening; }
    void stop();

    int connections();
    // Bytes the clients sent it: a client that refused it sends none.
    int bytesReceived();

private:
    std::unique_ptr<ProgramProcess> m_process;
    bool m_listening = false;
};

// Runs a program as nobody, with its output kept as ProgramProcess keeps it;
// in the environment's surroundings unless others are given.
std::unique_ptr<ProgramProcess> startAsAnotherUser(const SuiteEnvironment &environment, const QStringList &command,
                                                   const std::optional<QProcessEnvironment> &surroundings = {});

// A trap for a single-instance guard: in each folder (made open to all),
// for each name, NAME.lock held locked and NAME.sock answering messages as a
// running instance would. Its output says "planted" once in place and
// "message" for each message it takes.
std::unique_ptr<ProgramProcess> startInstanceTrap(const SuiteEnvironment &environment, const QStringList &folders,
                                                  const QStringList &names);

} // namespace skrib::test
