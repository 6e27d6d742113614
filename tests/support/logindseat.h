// logind on a private bus (a stand-in of ours, logind_seat.py): sessions of
// several accounts on one seat, and a switch between them. Programs reach
// it through DBUS_SYSTEM_BUS_ADDRESS.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/types.h>

namespace skrib::test {

class LogindSeat {
public:
    struct Session {
        uid_t uid;
        QString name;
        bool active;
    };
    // Whether dbus-daemon and Python's D-Bus and GLib bindings are installed.
    static bool isAvailable();

    explicit LogindSeat(const QList<Session> &sessions);
    ~LogindSeat();
    LogindSeat(const LogindSeat &) = delete;
    LogindSeat &operator=(const LogindSeat &) = delete;

    // Empty when the bus did not come up.
    QString address() const { return m_address; }
    // The seat shows this session now; true once logind has said so.
    bool switchTo(const QString &session);

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_address;
};

} // namespace skrib::test
