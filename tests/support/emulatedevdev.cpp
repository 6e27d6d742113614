/*
 * Emulates a kernel evdev node inside a umockdev testbed from an EmulatedUinput::Device record.
 * add() writes two sysfs records, the inputN parent and its eventN child node, and attaches an
 * ioctl handler whose answer() serves evdev's read requests from that record. classifyAsUdevDoes()
 * then runs udevadm's input_id builtin against the sysfs path and keeps its ID_INPUT lines.
 * runBesideUdev() writes those lines into a throwaway udev database that is bind-mounted over
 * /run/udev for the program it starts. Calls go add, then classifyAsUdevDoes, then runBesideUdev,
 * because each step reads state that the one before it set.
 */
#include "emulatedevdev.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace skrib::test {

namespace {

// Bits per unsigned long, which is 64 on LP64 targets; the kernel groups bitmap words by this
// width.
constexpr int kLongBits = 8 * sizeof(unsigned long);

// A bitmap as the kernel writes it to sysfs: hexadecimal longs, the highest
// first, separated by spaces, leading zero longs left out ("0" when empty).
std::string sysfsBitmap(const std::set<int> &bits)
{
    if (bits.empty())
        return "0";
    // Only as many words as the highest bit needs: with 64-bit longs, bits {1, 65} give two words,
    // printed "2 2".
    const int longs = *bits.rbegin() / kLongBits + 1;
    std::string text;
    for (int word = longs - 1; word >= 0; --word) {
        unsigned long value = 0;
        // Rescans the whole set for each word. A zero word below the highest one still prints as
        // "0"; only words above the highest bit are left out.
        for (int bit : bits)
            if (bit / kLongBits == word)
                value |= 1ul << (bit % kLongBits);
        char part[24];
        std::snprintf(part, sizeof part, "%lx", value);
        text += (text.empty() ? "" : " ") + std::string(part);
    }
    return text;
}

// The same bits as the ioctls hand them: bytes, the lowest bit first.
void fillBitmap(const std::set<int> &bits, unsigned char *bytes, std::size_t size)
{
    std::memset(bytes, 0, size);
    for (int bit : bits)
        if (std::size_t(bit / 8) < size)
            bytes[bit / 8] |= std::uint8_t(1u << (bit % 8));
}

// Runs a program, LD_PRELOAD extended by `preload` when given: what it
// printed (standard error too), its exit status in `status` (-1: none).
std::string run(std::vector<std::string> arguments, int *status, const char *preload = nullptr)
{
    *status = -1;
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of other children. The dup2 copies made in the child do
    // not carry the flag, so the program can still write to them.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::string("cannot run ") + arguments.front() + ": " + std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        // The preload is appended after the existing entries, so a library already in LD_PRELOAD,
        // such as umockdev's under umockdev-wrapper, loads first.
        if (preload) {
            const char *before = std::getenv("LD_PRELOAD");
            ::setenv("LD_PRELOAD", (std::string(before ? before : "") + ":" + preload).c_str(), 1);
        }
        // execvp needs a null-terminated array of char pointers; data() of the by-value copies
        // gives writable ones.
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    // Reads until end of file. That comes only once the child, and every process that inherited
    // the write end, has closed it; the parent closed its own copy just before this loop.
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, std::size_t(got));
    ::close(out[0]);
    // A child ended by a signal leaves status at -1, while one whose exec failed reports 127.
    int wait = 0;
    ::waitpid(child, &wait, 0);
    *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return output;
}

// Four lowercase hex digits, as the sysfs id files show them: 0x46d gives "046d".
std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

} // namespace

EmulatedEvdev::EmulatedEvdev(UMockdevTestbed *testbed, const EmulatedUinput::Device &device, int number)
    : m_testbed(testbed), m_device(device), m_number(number)
{
}

EmulatedEvdev::~EmulatedEvdev()
{
    // m_handler is set only once add() has created the handler. Detaching by node path comes
    // before the reference is dropped.
    if (m_handler) {
        umockdev_testbed_detach_ioctl(m_testbed, eventNode().c_str(), nullptr);
        g_object_unref(m_handler);
    }
}

std::string EmulatedEvdev::eventSysfsPath() const
{
    return m_eventSysfsPath;
}

bool EmulatedEvdev::add(std::string *why)
{
    // Both names share m_number, so 99 gives input99 and event99. These must match eventNode() and
    // the device minor below.
    const std::string input = "input" + std::to_string(m_number), event = "event" + std::to_string(m_number);
    const input_id &id = m_device.setup.id;
    std::ostringstream text;
    text << "P: /devices/virtual/input/" << input << "\n"
         << "E: SUBSYSTEM=input\n"
         << "E: NAME=\"" << m_device.setup.name << "\"\n"
         << "A: name=" << m_device.setup.name << "\n"
         << "A: properties=" << sysfsBitmap(m_device.properties) << "\n"
         << "A: capabilities/ev=" << sysfsBitmap(m_device.eventTypes) << "\n"
         << "A: capabilities/key=" << sysfsBitmap(m_device.keys) << "\n"
         << "A: capabilities/abs=" << sysfsBitmap(m_device.axes) << "\n";
    // The other capability files are written too, so that each of them exists and reads zero.
    for (const char *none : {"rel", "msc", "sw", "led", "ff", "snd"})
        text << "A: capabilities/" << none << "=0\n";
    // The event child carries the evdev device number, major 13 and minor 64 + number, so 99 gives
    // 13:163. runBesideUdev names its database entry c13:163 from the same sum.
    text << "A: id/bustype=" << hex4(id.bustype) << "\nA: id/vendor=" << hex4(id.vendor)
         << "\nA: id/product=" << hex4(id.product) << "\nA: id/version=" << hex4(id.version) << "\n\n"
         << "P: /devices/virtual/input/" << input << "/" << event << "\n"
         << "N: input/" << event << "\n"
         << "E: SUBSYSTEM=input\n"
         << "E: DEVNAME=" << eventNode() << "\n"
         << "E: MAJOR=13\nE: MINOR=" << 64 + m_number << "\n"
         << "A: dev=13:" << 64 + m_number << "\n";
    GError *error = nullptr;
    // The handler is created before the testbed calls, so even when they fail m_handler is set and
    // the destructor releases it.
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&EmulatedEvdev::onIoctl), this);
    // The records go in before the attach, so eventNode() names a node of the testbed by the time
    // the handler is attached to it.
    if (!umockdev_testbed_add_from_string(m_testbed, text.str().c_str(), &error)
        || !umockdev_testbed_attach_ioctl(m_testbed, eventNode().c_str(), m_handler, &error)) {
        *why = std::string("cannot emulate ") + eventNode() + ": " + (error ? error->message : "umockdev refused");
        g_clear_error(&error);
        return false;
    }
    // Set only on success; classifyAsUdevDoes passes this path to udevadm, and eventSysfsPath()
    // returns an empty string before add() succeeds.
    m_eventSysfsPath = "/sys/devices/virtual/input/" + input + "/" + event;
    return true;
}

bool EmulatedEvdev::classifyAsUdevDoes(std::string *why)
{
    int status = -1;
    // The status serves only the message. Success is judged by whether any ID_INPUT line came out,
    // since other log lines arrive in the same merged output.
    const std::string output = run({"udevadm", "test-builtin", "input_id", m_eventSysfsPath}, &status);
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        // Keeps lines such as "ID_INPUT=1", each with its newline; each call appends to what
        // earlier calls kept.
        if (line.starts_with("ID_INPUT") && equals != std::string::npos)
            m_udevProperties += line + "\n";
    }
    if (m_udevProperties.empty()) {
        *why = "udevadm test-builtin input_id said nothing (status " + std::to_string(status) + "): " + output;
        return false;
    }
    return true;
}

std::string EmulatedEvdev::runBesideUdev(const std::vector<std::string> &command, int *status) const
{
    // mkdtemp replaces the XXXXXX in place, so folder then holds the real path that is used for
    // the mount and the cleanup.
    char folder[] = "/tmp/skrib-udev-XXXXXX";
    if (!::mkdtemp(folder)) {
        *status = -1;
        return std::string("cannot make a udev database: ") + std::strerror(errno);
    }
    const std::string data = std::string(folder) + "/data";
    // libudev's database names a character device cMAJOR:MINOR; 13:(64 + number) matches the dev
    // attribute add() wrote.
    const std::string entry = data + "/c13:" + std::to_string(64 + m_number);
    ::mkdir(data.c_str(), 0700);
    {
        // "I:" makes it initialized; "E:" lines are its properties.
        std::ofstream db(entry);
        // The stream lives in its own block, so it is flushed and closed before the program reads
        // the entry.
        db << "I:1\n";
        std::istringstream lines(m_udevProperties);
        // Each kept line becomes one property line, so "ID_INPUT=1" is written as "E:ID_INPUT=1".
        for (std::string line; std::getline(lines, line);)
            db << "E:" << line << "\n";
    }
    // Root makes the mount namespace as it is (as the tests' network
    // namespace is made); anyone else inside a user namespace of their own.
    std::vector<std::string> arguments{"unshare", ::geteuid() == 0 ? "-m" : "-rm", "sh", "-c",
                                       "mount --bind \"$0\" /run/udev && exec \"$@\"", folder};
    // sh receives folder as $0 and the command as $@. The bind mount therefore happens inside the
    // new namespace, and exec replaces the shell with the mount still in place.
    arguments.insert(arguments.end(), command.begin(), command.end());
    // umockdev's library first, then fstat() answered as stat() is.
    const std::string output = run(arguments, status, SKRIB_EMULATED_FSTAT);
    ::unlink(entry.c_str());
    ::rmdir(data.c_str());
    ::rmdir(folder);
    // The files are removed after the program ends; the bind mount existed only in the unshared
    // mount namespace, so the host's /run/udev is left as it was.
    return output;
}

// The C trampoline for the GObject signal: self is the pointer add() passed to g_signal_connect.
int EmulatedEvdev::onIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self)
{
    return static_cast<EmulatedEvdev *>(self)->answer(client);
}

// The read requests of evdev (linux/input.h), by their number: each fills
// the caller's buffer of the size the request carries.
bool EmulatedEvdev::answer(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // Requests whose type is not evdev's 'E' fail with ENOTTY, the errno for an ioctl that a
    // device does not support.
    if (_IOC_TYPE(request) != 'E') {
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
    // nr selects the request, and size is the buffer length encoded in the request number, so
    // EVIOCGNAME(256) carries 256.
    const unsigned nr = _IOC_NR(request);
    const std::size_t size = _IOC_SIZE(request);
    GError *error = nullptr;
    // Requests of size 0 carry no buffer. A buffer that cannot be resolved leaves data null, and
    // that case is answered with EFAULT below.
    UMockdevIoctlData *data = size ? umockdev_ioctl_data_resolve(arg, 0, size, &error) : nullptr;
    g_clear_error(&error);
    const auto reply = [&](long result, int errnum = 0) { umockdev_ioctl_client_complete(client, result, errnum); };
    // What the caller's buffer gets: copied back to its process.
    const auto give = [&](const void *bytes, std::size_t length, long result) {
        // Copies at most size bytes, so a reply longer than the caller's buffer is cut to fit; the
        // result returned is independent of the length copied.
        umockdev_ioctl_data_update(data, 0, const_cast<guint8 *>(static_cast<const guint8 *>(bytes)),
                                   gint(std::min(length, size)));
        reply(result);
    };
    const auto bits = [&](const std::set<int> &set) {
        // A bitmap always fills the caller's full size, zero-padded, and the result returned is
        // that size.
        std::vector<unsigned char> bytes(size);
        fillBitmap(set, bytes.data(), size);
        give(bytes.data(), size, long(size));
    };
    if (size && !data) {
        reply(-1, EFAULT);
        return true;
    }
    // EVIOCGBIT takes one number per event type, and type 0 asks which types exist; nr 0x23 asks
    // for the EV_ABS axes.
    if (nr >= 0x20 && nr < 0x20 + EV_CNT && _IOC_DIR(request) == _IOC_READ) {  // EVIOCGBIT(type, len)
        const unsigned type = nr - 0x20;
        // Any type other than key or abs gets an empty map, since the device record holds nothing
        // for it.
        bits(type == 0 ? m_device.eventTypes : type == EV_KEY ? m_device.keys : type == EV_ABS ? m_device.axes
                                                                                              : std::set<int>{});
        return true;
    }
    if (nr >= 0x40 && nr < 0x40 + ABS_CNT && _IOC_DIR(request) == _IOC_READ) {  // EVIOCGABS(axis)
        const auto found = m_device.axisInfo.find(int(nr - 0x40));
        // An axis never set up through UI_ABS_SETUP, or a buffer too small for input_absinfo,
        // gives EINVAL.
        if (found == m_device.axisInfo.end() || size < sizeof(input_absinfo))
            reply(-1, EINVAL);
        else
            give(&found->second, sizeof(input_absinfo), 0);
        return true;
    }
    switch (nr) {
    case 0x01: {  // EVIOCGVERSION
        const int version = EV_VERSION;
        give(&version, sizeof version, 0);
        return true;
    }
    case 0x02:  // EVIOCGID
        give(&m_device.setup.id, sizeof(input_id), 0);
        return true;
    case 0x06: {  // EVIOCGNAME(len)
        // The length counts the terminator and is clipped to the buffer: "Pad" with a 3-byte
        // buffer copies 3 bytes and returns 3.
        const std::size_t length = std::min(size, std::strlen(m_device.setup.name) + 1);
        give(m_device.setup.name, length, long(length));
        return true;
    }
    case 0x07:  // EVIOCGPHYS
    case 0x08:  // EVIOCGUNIQ: a virtual device has neither
        reply(-1, ENOENT);
        return true;
    case 0x09:  // EVIOCGPROP(len)
        bits(m_device.properties);
        return true;
    case 0x18:  // EVIOCGKEY(len): nothing held
    case 0x19:  // EVIOCGLED
    case 0x1b:  // EVIOCGSW
        bits({});
        return true;
    // Grab and clock selection succeed and change nothing here.
    case 0x90:  // EVIOCGRAB
    case 0xa0:  // EVIOCSCLOCKID
        reply(0);
        return true;
    // Every request number not handled above fails with EINVAL.
    default:
        reply(-1, EINVAL);
        return true;
    }
}

} // namespace skrib::test
