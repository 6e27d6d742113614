/*
 * Tells, from logind over sd-bus, whether this account has the foreground session of a seat, and
 * drives the bus from the Qt event loop. Any watched signal starts a short settle timer. When it
 * fires, askSessions cancels the earlier question's calls and sends ListSessions. takeSessions
 * then sends one GetAll per seat session of this uid, and takeSession ORs their results and
 * decides once m_outstanding reaches zero. dispatch and rearm keep the socket notifiers and
 * m_busTimeout matched to what sd-bus wants next, so rearm must follow anything that queues
 * messages.
 */
#include "seatpresence.h"

#include <QDebug>
#include <QSocketNotifier>

#include <systemd/sd-bus.h>

#include <cstring>
#include <ctime>
#include <poll.h>

namespace skrib {

namespace {

// The bus name every method call is sent to; the match rules below spell it out again in their
// sender fields.
constexpr const char *kLogind = "org.freedesktop.login1";
constexpr const char *kManagerPath = "/org/freedesktop/login1";
constexpr const char *kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char *kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char *kPropertiesInterface = "org.freedesktop.DBus.Properties";

// What logind announces that may change who is at the seat: a switch
// changes the sessions' Active and the seat's ActiveSession; sessions come
// and go; logind itself may start, restart or go.
constexpr const char *kWatchedSignals[] = {
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.freedesktop.login1.Session'",
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.freedesktop.login1.Seat'",
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',member='SessionNew'",
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',member='SessionRemoved'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.login1'",
};

// The session paths of this account's sessions at a seat, from the
// manager's ListSessions (a(susso): id, uid, user, seat, path).
std::vector<std::string> seatSessionsOf(uid_t uid, sd_bus_message *reply)
{
    // A reply that cannot be entered as an array of (susso) gives an empty list, which
    // takeSessions turns into Away.
    std::vector<std::string> paths;
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(susso)") < 0)
        return paths;
    // The strings point into the reply; emplace_back copies path into a std::string before the
    // reply goes away.
    const char *id = nullptr, *user = nullptr, *seat = nullptr, *path = nullptr;
    uint32_t owner = 0;
    // The read returns 0 at the end of the array and a negative value on a malformed entry, and
    // either ends the loop. A missing or empty seat name leaves the session out.
    while (sd_bus_message_read(reply, "(susso)", &id, &owner, &user, &seat, &path) > 0)
        if (owner == uid && seat && *seat)
            paths.emplace_back(path);
    sd_bus_message_exit_container(reply);
    return paths;
}

// Whether a session's properties (GetAll, a{sv}) make it the foreground
// session of its seat, here.
bool isForeground(sd_bus_message *reply)
{
    // A property absent from the reply stays false, so a session that reports no Active is never
    // foreground.
    bool active = false, remote = false;
    if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sv}") < 0)
        return false;
    // Each dict entry is entered and its name read. Its variant is then either read as a boolean
    // into the matching flag or skipped, so entries of every other type pass through.
    while (sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
        const char *name = nullptr;
        int value = 0;
        if (sd_bus_message_read(reply, "s", &name) < 0)
            return false;
        // Points at the flag to set, or is null for any property other than Active and Remote.
        bool *wanted = std::strcmp(name, "Active") == 0 ? &active : std::strcmp(name, "Remote") == 0 ? &remote : nullptr;
        // A failed boolean read falls through to skipping the variant instead.
        if (wanted && sd_bus_message_read(reply, "v", "b", &value) >= 0)
            *wanted = value != 0;
        else if (sd_bus_message_skip(reply, "v") < 0)
            return false;
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
    // Example: Active true and Remote false give true; Active true and Remote true give false.
    return active && !remote;
}

// A null reply stands for a call that could not be sent (see BusCallbacks::call). Both that and an
// error reply, including sd-bus's time-out error, count as no answer.
bool isError(sd_bus_message *reply)
{
    return !reply || sd_bus_message_is_method_error(reply, nullptr);
}

} // namespace

// Text for the log line that decide writes; the last return covers a value outside the three
// enumerators.
const char *presenceName(SeatPresence::Presence presence)
{
    switch (presence) {
    case SeatPresence::Presence::Unknown: return "unknown";
    case SeatPresence::Presence::AtSeat: return "at the seat";
    case SeatPresence::Presence::Away: return "away from the seat";
    }
    return "?";
}

// Static bridges from sd-bus's C callbacks to SeatPresence's private members; every handler gets
// the SeatPresence as its userdata.
struct SeatPresence::BusCallbacks {
    // One call of the question asked now, to logind, with one string
    // argument or none; a call that cannot even be sent counts as answered
    // with an error.
    static void call(SeatPresence &self, const char *path, const char *interface, const char *member,
                     sd_bus_message_handler_t handler, const char *argument)
    {
        // Counted before sending so that a send failure, which runs the handler at once and
        // decrements, leaves the count balanced.
        ++self.m_outstanding;
        sd_bus_slot *slot = nullptr;
        const int sent = argument ? sd_bus_call_method_async(self.m_bus, &slot, kLogind, path, interface, member,
                                                             handler, &self, "s", argument)
                                  : sd_bus_call_method_async(self.m_bus, &slot, kLogind, path, interface, member,
                                                             handler, &self, "");
        // Only a sent call's slot is kept, so that cancelCalls can drop it later.
        if (sent < 0)
            handler(nullptr, &self, nullptr);
        else
            self.m_calls.push_back(slot);
    }
    // Every watched signal lands here; only the fact that something changed is used, not the
    // message itself.
    static int onSignal(sd_bus_message *, void *self, sd_bus_error *)
    {
        static_cast<SeatPresence *>(self)->somethingChanged();
        return 0;
    }
    // Returning 0 tells sd-bus the reply was handled.
    static int onSessions(sd_bus_message *reply, void *self, sd_bus_error *)
    {
        static_cast<SeatPresence *>(self)->takeSessions(reply);
        return 0;
    }
    static int onSession(sd_bus_message *reply, void *self, sd_bus_error *)
    {
        static_cast<SeatPresence *>(self)->takeSession(reply);
        return 0;
    }
};

// Only opens the bus and subscribes; no question is asked until evaluateNow or a signal's settle
// timer, so presence stays Unknown until then.
SeatPresence::SeatPresence(uid_t uid, const QString &busAddress, QObject *parent) : QObject(parent), m_uid(uid)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &SeatPresence::evaluate);
    m_busTimeout.setSingleShot(true);
    connect(&m_busTimeout, &QTimer::timeout, this, &SeatPresence::dispatch);
    // Without a bus, m_bus stays null and every later step returns early. holdsSeat stays true,
    // because Unknown is not Away.
    if (!openBus(busAddress)) {
        qInfo() << "no system bus: the service holds its port and the receiver for whoever is at the seat";
        return;
    }
    watchSignals();
}

SeatPresence::~SeatPresence()
{
    closeBus();
}

void SeatPresence::closeBus()
{
    // The notifiers go first so that no activation reaches dispatch on a closed bus. The slots are
    // released before the bus is flushed and closed, and m_bus ends up null.
    m_readable.reset();
    m_writable.reset();
    m_busTimeout.stop();
    cancelCalls();
    m_bus = sd_bus_flush_close_unref(m_bus);
}

// An older question's calls: their answers no longer matter.
void SeatPresence::cancelCalls()
{
    // Releasing an async call's slot cancels the call, so its handler does not run; m_outstanding
    // is reset to match.
    for (sd_bus_slot *call : m_calls)
        sd_bus_slot_unref(call);
    m_calls.clear();
    m_outstanding = 0;
}

bool SeatPresence::openBus(const QString &address)
{
    int result = 0;
    // An empty address opens the system bus; otherwise a client connection is built on the given
    // address, as the tests do for a private bus.
    if (address.isEmpty()) {
        result = sd_bus_open_system(&m_bus);
    } else {
        result = sd_bus_new(&m_bus);
        if (result >= 0)
            result = sd_bus_set_address(m_bus, address.toUtf8().constData());
        if (result >= 0)
            result = sd_bus_set_bus_client(m_bus, 1);
        if (result >= 0)
            result = sd_bus_start(m_bus);
    }
    // The time-out is in microseconds (1000 ms gives 1000000 us). sd-bus then answers each
    // unanswered call with an error reply, so every pending call ends in its handler.
    if (result < 0 || sd_bus_set_method_call_timeout(m_bus, uint64_t(kCallTimeoutMs) * 1000) < 0) {
        m_bus = sd_bus_flush_close_unref(m_bus);
        return false;
    }
    const int fd = sd_bus_get_fd(m_bus);
    // Both notifiers watch sd-bus's single descriptor; rearm enables the write notifier only while
    // sd-bus has output queued.
    m_readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(m_readable.get(), &QSocketNotifier::activated, this, &SeatPresence::dispatch);
    connect(m_writable.get(), &QSocketNotifier::activated, this, &SeatPresence::dispatch);
    rearm();
    return true;
}

void SeatPresence::watchSignals()
{
    // Matches are queued asynchronously with no slot kept, so they last as long as the bus; a
    // match that cannot be queued is only logged.
    for (const char *match : kWatchedSignals)
        if (sd_bus_add_match_async(m_bus, nullptr, match, &BusCallbacks::onSignal, nullptr, this) < 0)
            qWarning() << "cannot follow logind's" << match;
    rearm();
}

void SeatPresence::somethingChanged()
{
    // A burst starts the timer once, and later signals do not restart it, so evaluation runs
    // kSettleMs after the first signal.
    if (!m_settle.isActive())
        m_settle.start();
}

void SeatPresence::evaluateNow()
{
    if (!m_bus)
        return;
    // The loop below drives the bus by hand, blocking, until every reply of this question is in or
    // the bus fails. Each sd_bus_wait waits at most one call time-out.
    askSessions();
    // Every call gives up after kCallTimeoutMs, so the answer comes.
    while (m_bus && m_outstanding > 0)
        if (!processBus() || (m_outstanding > 0 && sd_bus_wait(m_bus, uint64_t(kCallTimeoutMs) * 1000) < 0))
            break;
    // Needed because the blocking loop bypassed the notifiers and the bus timer.
    rearm();
}

void SeatPresence::evaluate()
{
    // Asks without waiting; the answer comes in through dispatch.
    if (m_bus)
        askSessions();
}

// Lists the sessions, then reads each of this account's seat sessions; the
// answer comes when every reply is in.
void SeatPresence::askSessions()
{
    // Cancelling first keeps an earlier question's replies from decrementing the new count or
    // setting m_foreground.
    cancelCalls();
    m_foreground = false;
    BusCallbacks::call(*this, kManagerPath, kManagerInterface, "ListSessions", &BusCallbacks::onSessions, nullptr);
    rearm();
}

void SeatPresence::takeSessions(sd_bus_message *reply)
{
    // This ends ListSessions's own call; the GetAll calls sent below raise the count again.
    --m_outstanding;
    if (isError(reply)) {  // no logind, or it did not answer in time
        decide(Presence::Unknown);
        return;
    }
    const std::vector<std::string> mine = seatSessionsOf(m_uid, reply);
    // No seat session of this uid, including an empty session list, means Away.
    if (mine.empty()) {
        decide(Presence::Away);
        return;
    }
    for (const std::string &path : mine)
        BusCallbacks::call(*this, path.c_str(), kPropertiesInterface, "GetAll", &BusCallbacks::onSession,
                           kSessionInterface);
}

void SeatPresence::takeSession(sd_bus_message *reply)
{
    // Example: two sessions, the first foreground and the second an error. m_foreground turns true
    // on the first and stays true, and when the count drops to 0 the result is AtSeat.
    m_foreground = m_foreground || (!isError(reply) && isForeground(reply));
    if (--m_outstanding == 0)
        decide(m_foreground ? Presence::AtSeat : Presence::Away);
}

void SeatPresence::decide(Presence presence)
{
    // A repeated result is silent: nothing is logged or emitted.
    if (presence == m_presence)
        return;
    // The signal fires only when the hold flips. Unknown to AtSeat logs a line but emits nothing,
    // since both of them hold the seat.
    const bool held = holdsSeat();
    m_presence = presence;
    qInfo().noquote() << QStringLiteral("this account (uid %1) is %2").arg(m_uid).arg(QLatin1String(presenceName(presence)));
    if (holdsSeat() != held)
        emit holdsSeatChanged(holdsSeat());
}

// Reads and handles what the bus has, then waits for what it asks for next.
void SeatPresence::dispatch()
{
    // processBus returns false after closing the bus, when there is nothing left to rearm.
    if (processBus())
        rearm();
}

// Handles everything the bus has now; false when the bus went away, which
// leaves nothing known.
bool SeatPresence::processBus()
{
    int result = 0;
    // sd_bus_process handles one message per call and returns a positive value while more may be
    // pending, 0 when idle.
    while ((result = sd_bus_process(m_bus, nullptr)) > 0) {
    }
    if (result >= 0)
        return true;
    qWarning() << "the system bus went away:" << std::strerror(-result);
    // Closing cancels any calls in flight, so that question is dropped, and Unknown keeps the seat
    // held.
    closeBus();
    decide(Presence::Unknown);
    return false;
}

void SeatPresence::rearm()
{
    if (!m_bus)
        return;
    // Only POLLOUT switches the write notifier on and off; reading is watched all the time.
    const int events = sd_bus_get_events(m_bus);
    m_writable->setEnabled(events > 0 && (events & POLLOUT));
    uint64_t deadline = 0;
    // UINT64_MAX means sd-bus has no deadline.
    if (sd_bus_get_timeout(m_bus, &deadline) < 0 || deadline == UINT64_MAX) {
        m_busTimeout.stop();
        return;
    }
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The deadline is an absolute CLOCK_MONOTONIC time in microseconds, so now is converted the
    // same way.
    const uint64_t nowUs = uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
    // The extra millisecond stops the timer from firing just before the deadline: 2500 us left
    // gives 3 ms. A deadline already passed gives 0, which dispatches at once.
    m_busTimeout.start(deadline > nowUs ? int((deadline - nowUs) / 1000) + 1 : 0);
}

} // namespace skrib
