// A QCoreApplication that knows whether another instance of the program runs
// for this user and can send it a message (QtSingleCoreApplication's role).
#pragma once

#include "singleinstanceguard.h"

#include <QCoreApplication>

namespace skrib {

class SingleCoreApplication : public QCoreApplication {
    Q_OBJECT
public:
    SingleCoreApplication(int &argc, char **argv);
    SingleCoreApplication(const QString &identity, int &argc, char **argv);

    bool isRunning() { return m_guard.isRunning(); }
    bool hasPrivateFolder() const { return m_guard.hasPrivateFolder(); }
    QString problem() const { return m_guard.problem(); }
    bool sendMessage(const QString &message, int timeoutMs = 5000) { return m_guard.sendMessage(message, timeoutMs); }
    QString id() const { return m_guard.identity(); }

signals:
    void messageReceived(const QString &message);

private:
    SingleInstanceGuard m_guard;
};

} // namespace skrib
