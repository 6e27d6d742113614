// Another account's program holding the service's port 127.0.0.1:7802: a
// listener run as nobody that sends forged records to every connection and
// reports what it gets. Needs root (isAvailable() tells); the tests that
// use it skip without.
#pragma once

#include "serviceprocess.h"

#include <QByteArray>

#include <memory>

namespace skrib::test {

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

} // namespace skrib::test
