/*
 * Emulates /dev/uinput in a umockdev testbed. add() registers the misc node and attaches answer(),
 * which runs on umockdev's thread and records each set-bit and setup request into m_device under
 * m_mutex; device() returns a locked copy of that record. Events a program writes arrive on the
 * testbed's device side of the node, which readSome() polls, cutting the byte stream into whole
 * input_events. events(), waitForEvents(), waitForClose() and clearEvents() all drive that reader
 * from the test's thread, and add() must have succeeded before any of them is called.
 */
#include "emulateduinput.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace skrib::test {

namespace {

constexpr const char *kNode = "/dev/uinput";
// The misc device the kernel makes for uinput: major 10, minor 223.
constexpr const char *kDescription = "P: /devices/virtual/misc/uinput\n"
                                     "N: uinput\n"
                                     "E: DEVNAME=/dev/uinput\n"
                                     "E: MAJOR=10\n"
                                     "E: MINOR=223\n"
                                     "E: SUBSYSTEM=misc\n"
                                     "A: dev=10:223\n";

} // namespace

EmulatedUinput::~EmulatedUinput()
{
    if (m_handler) {
        umockdev_testbed_detach_ioctl(m_testbed, kNode, nullptr);
        g_object_unref(m_handler);
    }
    if (m_deviceSide >= 0)
        ::close(m_deviceSide);
}

bool EmulatedUinput::add(std::string *why)
{
    // The check only asks whether some LD_PRELOAD entry contains "umockdev".
    const char *preload = std::getenv("LD_PRELOAD");
    if (!preload || !std::strstr(preload, "umockdev")) {
        *why = "run under umockdev-wrapper";
        return false;
    }
    GError *error = nullptr;
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&EmulatedUinput::onIoctl), this);
    if (!umockdev_testbed_add_from_string(m_testbed, kDescription, &error)
        || !umockdev_testbed_attach_ioctl(m_testbed, kNode, m_handler, &error)) {
        *why = std::string("cannot emulate /dev/uinput: ") + (error ? error->message : "umockdev refused");
        g_clear_error(&error);
        return false;
    }
    // The testbed's end of the node: what programs write to /dev/uinput is read from here.
    m_deviceSide = umockdev_testbed_get_dev_fd(m_testbed, kNode);
    if (m_deviceSide < 0) {
        *why = "no device side for /dev/uinput";
        return false;
    }
    // The duplicate replaces the testbed's descriptor in m_deviceSide, and the destructor closes
    // only this copy.
    m_deviceSide = ::fcntl(m_deviceSide, F_DUPFD_CLOEXEC, 0);  // the programs must not keep it open
    ::fcntl(m_deviceSide, F_SETFL, O_NONBLOCK);
    termios raw{};
    if (::tcgetattr(m_deviceSide, &raw) == 0) {  // events are bytes, never lines
        ::cfmakeraw(&raw);
        ::tcsetattr(m_deviceSide, TCSANOW, &raw);
    }
    return true;
}

int EmulatedUinput::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    return static_cast<EmulatedUinput *>(self)->answer(client);
}

bool EmulatedUinput::answer(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // The set-bit requests take their number itself as the argument.
    const auto number = [arg] { return int(*reinterpret_cast<const unsigned long *>(arg->data)); };
    // Resolves the pointer argument to size bytes from the calling process. It returns null on
    // failure, which the setup cases answer with EINVAL.
    const auto resolved = [arg](std::size_t size) -> const void * {
        GError *error = nullptr;
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, size, &error);
        g_clear_error(&error);
        return data ? data->data : nullptr;
    };
    // The lock covers the whole switch, so device() never sees a half-copied setup.
    std::lock_guard lock(m_mutex);
    bool known = true;
    switch (request) {
    case UI_SET_EVBIT: m_device.eventTypes.insert(number()); break;
    case UI_SET_KEYBIT: m_device.keys.insert(number()); break;
    case UI_SET_ABSBIT: m_device.axes.insert(number()); break;
    case UI_SET_PROPBIT: m_device.properties.insert(number()); break;
    case UI_ABS_SETUP:
        if (const auto *setup = static_cast<const uinput_abs_setup *>(resolved(sizeof(uinput_abs_setup))))
            m_device.axisInfo[setup->code] = setup->absinfo;
        else
            known = false;
        break;
    case UI_DEV_SETUP:
        if (const auto *setup = static_cast<const uinput_setup *>(resolved(sizeof(uinput_setup))))
            m_device.setup = *setup;
        else
            known = false;
        break;
    case UI_DEV_CREATE: m_device.created = true; break;
    case UI_DEV_DESTROY: m_device.destroyed = true; break;
    default: known = false; break;
    }
    // Unknown or unreadable requests fail with EINVAL; every other request succeeds with 0.
    umockdev_ioctl_client_complete(client, known ? 0 : -1, known ? 0 : EINVAL);
    return true;
}

EmulatedUinput::Device EmulatedUinput::device() const
{
    std::lock_guard lock(m_mutex);
    return m_device;
}

bool EmulatedUinput::readSome(std::chrono::milliseconds wait)
{
    pollfd fd{m_deviceSide, POLLIN, 0};
    // A timeout or a poll error counts as still open.
    if (::poll(&fd, 1, int(wait.count())) <= 0)
        return true;
    unsigned char buffer[4096];
    const ssize_t got = ::read(m_deviceSide, buffer, sizeof buffer);
    if (got > 0) {
        m_bytes.insert(m_bytes.end(), buffer, buffer + got);
        // Only whole events are taken, and a partial one stays in m_bytes for the next read. With
        // 24-byte events, 50 bytes give two events and leave 2 bytes.
        while (m_bytes.size() >= sizeof(input_event)) {
            input_event event{};
            std::memcpy(&event, m_bytes.data(), sizeof event);
            m_events.push_back(event);
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + sizeof event);
        }
        return true;
    }
    // No one holds the node: closed, once a program had made its device.
    if ((got == 0 || errno == EIO) && device().created)
        m_closed = true;
    else if (fd.revents & POLLHUP)
        ::usleep(10'000);  // not opened yet: the hang-up is the empty terminal's
    // Once set, m_closed is never reset, so every later call returns false.
    return !m_closed;
}

std::vector<input_event> EmulatedUinput::events()
{
    // Drains whatever is pending without waiting, then returns a copy of every event collected so
    // far.
    readSome(std::chrono::milliseconds(0));
    return m_events;
}

bool EmulatedUinput::waitForEvents(const std::function<bool(const std::vector<input_event> &)> &done,
                                   std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done is checked before each read, so events already collected can satisfy it with no wait;
    // each pass waits at most 20 ms.
    while (!done(m_events)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        readSome(std::chrono::milliseconds(20));
    }
    return true;
}

bool EmulatedUinput::waitForClose(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polls in 20 ms steps, so the deadline can be overrun by up to one step.
    while (!m_closed && std::chrono::steady_clock::now() < deadline)
        readSome(std::chrono::milliseconds(20));
    return m_closed;
}

void EmulatedUinput::clearEvents()
{
    readSome(std::chrono::milliseconds(0));
    // Reads first, so events already written are discarded too rather than reported after the
    // clear; the bytes of a partial event stay.
    m_events.clear();
}

} // namespace skrib::test
