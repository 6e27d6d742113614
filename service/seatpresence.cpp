#include "seatpresence.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDebug>

#include <memory>

namespace skrib {

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kSeatInterface = QStringLiteral("org.freedesktop.login1.Seat");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// One row of the manager's ListSessions: a(susso).
struct SessionRow {
    QString id;
    uint uid = 0;
    QString user;
    QString seat;
    QDBusObjectPath path;
};

QList<SessionRow> sessionRows(const QDBusMessage &reply)
{
    QList<SessionRow> rows;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return rows;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        SessionRow row;
        list.beginStructure();
        list >> row.id >> row.uid >> row.user >> row.seat >> row.path;
        list.endStructure();
        rows.append(row);
    }
    list.endArray();
    return rows;
}

// Whether a session's properties (GetAll) make it the foreground session of
// its seat, here.
bool isForeground(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    return properties.value(QStringLiteral("Active")).toBool() && !properties.value(QStringLiteral("Remote")).toBool();
}

} // namespace

const char *presenceName(SeatPresence::Presence presence)
{
    switch (presence) {
    case SeatPresence::Presence::Unknown: return "unknown";
    case SeatPresence::Presence::AtSeat: return "at the seat";
    case SeatPresence::Presence::Away: return "away from the seat";
    }
    return "?";
}

SeatPresence::SeatPresence(uid_t uid, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_uid(uid), m_bus(bus)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &SeatPresence::evaluate);
    if (!m_bus.isConnected()) {
        qInfo() << "no system bus: the service holds its port and the receiver for whoever is at the seat";
        return;
    }
    // A switch changes the sessions' Active and the seat's ActiveSession;
    // sessions come and go; logind itself may start or restart.
    for (const QString &interface : {kSessionInterface, kSeatInterface})
        m_bus.connect(kLogind, QString(), kPropertiesInterface, QStringLiteral("PropertiesChanged"), {interface},
                      QString(), this, SLOT(somethingChanged()));
    for (const char *signal : {"SessionNew", "SessionRemoved"})
        m_bus.connect(kLogind, kManagerPath, kManagerInterface, QLatin1String(signal), this, SLOT(somethingChanged()));
    auto *watcher = new QDBusServiceWatcher(kLogind, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &SeatPresence::somethingChanged);
}

void SeatPresence::somethingChanged()
{
    if (!m_settle.isActive())
        m_settle.start();
}

void SeatPresence::evaluateNow()
{
    if (m_bus.isConnected())
        askSessions(true);
}

void SeatPresence::evaluate()
{
    if (m_bus.isConnected())
        askSessions(false);
}

// Lists the sessions, then reads each of this account's seat sessions; the
// answer comes when every reply is in.
void SeatPresence::askSessions(bool wait)
{
    const int generation = ++m_generation;
    QDBusMessage list = QDBusMessage::createMethodCall(kLogind, kManagerPath, kManagerInterface,
                                                       QStringLiteral("ListSessions"));
    const auto onSessions = [this, generation, wait](const QDBusMessage &reply) {
        if (generation != m_generation)
            return;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            decide(Presence::Unknown);
            return;
        }
        QList<QDBusObjectPath> mine;
        for (const SessionRow &row : sessionRows(reply))
            if (row.uid == m_uid && !row.seat.isEmpty())
                mine.append(row.path);
        if (mine.isEmpty()) {
            decide(Presence::Away);
            return;
        }
        auto pending = std::make_shared<int>(int(mine.size()));
        auto foreground = std::make_shared<bool>(false);
        for (const QDBusObjectPath &path : mine) {
            QDBusMessage get = QDBusMessage::createMethodCall(kLogind, path.path(), kPropertiesInterface,
                                                              QStringLiteral("GetAll"));
            get << kSessionInterface;
            const auto onProperties = [this, generation, pending, foreground](const QDBusMessage &properties) {
                if (generation != m_generation)
                    return;
                *foreground = *foreground || isForeground(properties);
                if (--*pending == 0)
                    decide(*foreground ? Presence::AtSeat : Presence::Away);
            };
            if (wait) {
                onProperties(m_bus.call(get, QDBus::Block, kCallTimeoutMs));
                continue;
            }
            auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, kCallTimeoutMs), this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this, [onProperties](QDBusPendingCallWatcher *w) {
                onProperties(w->reply());
                w->deleteLater();
            });
        }
    };
    if (wait) {
        onSessions(m_bus.call(list, QDBus::Block, kCallTimeoutMs));
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(list, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [onSessions](QDBusPendingCallWatcher *w) {
        onSessions(w->reply());
        w->deleteLater();
    });
}

void SeatPresence::decide(Presence presence)
{
    if (presence == m_presence)
        return;
    const bool held = holdsSeat();
    m_presence = presence;
    qInfo().noquote() << QStringLiteral("this account (uid %1) is %2").arg(m_uid).arg(QLatin1String(presenceName(presence)));
    if (holdsSeat() != held)
        emit holdsSeatChanged(holdsSeat());
}

} // namespace skrib
