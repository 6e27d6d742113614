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
// Threads: main thread only. The bus is sd-bus's, driven from the main
// thread's event loop (no thread of its own); every question to logind is
// asynchronous (the first one, at start, is waited for).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;
struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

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

    // The system bus ($DBUS_SYSTEM_BUS_ADDRESS, or the usual socket) unless
    // another bus's address is given.
    explicit SeatPresence(uid_t uid, const QString &busAddress = QString(), QObject *parent = nullptr);
    ~SeatPresence() override;

    Presence presence() const { return m_presence; }
    // Whether the service should hold its port and the receiver.
    bool holdsSeat() const { return m_presence != Presence::Away; }
    // Asks logind now and waits for the answer (each call gives up after
    // kCallTimeoutMs): for the start, before the service takes anything.
    void evaluateNow();

signals:
    void holdsSeatChanged(bool holds);

private:
    bool openBus(const QString &address);
    void closeBus();
    void watchSignals();
    void somethingChanged();
    void evaluate();
    void askSessions();
    void cancelCalls();
    void takeSessions(sd_bus_message *reply);
    void takeSession(sd_bus_message *reply);
    void decide(Presence presence);
    void dispatch();
    bool processBus();
    void rearm();

    struct BusCallbacks;  // sd-bus's calls and handlers, which reach the above

    uid_t m_uid;
    sd_bus *m_bus = nullptr;
    std::unique_ptr<QSocketNotifier> m_readable;
    std::unique_ptr<QSocketNotifier> m_writable;
    QTimer m_busTimeout;  // sd-bus's own deadlines (method-call time-outs)
    Presence m_presence = Presence::Unknown;
    QTimer m_settle;
    // The question asked now: its calls (an older question's are
    // cancelled), the replies still to come, and whether one of the
    // sessions read was the foreground session.
    std::vector<sd_bus_slot *> m_calls;
    int m_outstanding = 0;
    bool m_foreground = false;
};

const char *presenceName(SeatPresence::Presence presence);

} // namespace skrib
