// Whether this account is the one in front of the screen: logind's view of
// its sessions. Several accounts may run the service (a technician over
// SSH, a second user switched to); only the one whose session is the
// foreground session of a seat should hold the service's port and the
// receiver.
//
// The account is at a seat when one of its sessions has a seat, is active
// there and is not remote (a session without a seat is always "active" to
// logind: SSH, su, cron). Without a system bus or logind nothing is known,
// and the service behaves as if the account were at the seat.
//
// Threads: main thread only; every call to logind is asynchronous.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <sys/types.h>

namespace skrib {

class SeatPresence : public QObject {
    Q_OBJECT
public:
    enum class Presence { Unknown, AtSeat, Away };

    // A burst of logind's signals (a switch changes two sessions and the
    // seat) is read once, this long after the first.
    static constexpr int kSettleMs = 50;
    // Each question to logind is given up after this long (Unknown).
    static constexpr int kCallTimeoutMs = 1000;

    // The system bus unless another is given.
    explicit SeatPresence(uid_t uid, const QDBusConnection &bus = QDBusConnection::systemBus(),
                          QObject *parent = nullptr);

    Presence presence() const { return m_presence; }
    // Whether the service should hold its port and the receiver.
    bool holdsSeat() const { return m_presence != Presence::Away; }
    // Asks logind now and waits at most kCallTimeoutMs: for the start, before
    // the service takes anything.
    void evaluateNow();

signals:
    void holdsSeatChanged(bool holds);

private slots:
    void somethingChanged();

private:
    void evaluate();
    void askSessions(bool wait);
    void decide(Presence presence);

    uid_t m_uid;
    QDBusConnection m_bus;
    Presence m_presence = Presence::Unknown;
    QTimer m_settle;
    int m_generation = 0;  // answers to an older question are dropped
};

const char *presenceName(SeatPresence::Presence presence);

} // namespace skrib
