#include "pty_receiver.h"

#include "hex_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace skrib::sim {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// While no host holds the terminal the master reports a hang-up at once:
// look again this much later instead of spinning.
constexpr milliseconds kNoHostBackoff{20};
// A part of a host packet that no more bytes follow for this long is
// dropped, as a receiver's serial port drops a frame cut short; a host that
// asks in one packet size and then another (the two families) starts clean.
constexpr milliseconds kPartialPacketQuiet{300};
// A terminal that closes takes the bytes its host has not read yet with it,
// so before the link drops the receiver waits for the host to close its
// side, at most this long.
constexpr milliseconds kLetGoLimit{300};
// A host that stops reading fills the terminal; a reply that cannot be
// written in this time is dropped.
constexpr milliseconds kWriteLimit{2000};
constexpr milliseconds kReopenBackoff{100};
constexpr std::size_t kReadChunk = 4096;
constexpr const char *kLinkName = "receiver";

std::string errnoText(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// Rounded up: poll must not come back before the deadline.
int pollMilliseconds(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

} // namespace

PtyReceiver::PtyReceiver(ReceiverModel &model)
    : model_(model)
{
}

PtyReceiver::~PtyReceiver() { stop(); }

bool PtyReceiver::start(std::string *error)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/skrib-receiver-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        if (error)
            *error = errnoText("cannot make the receiver's directory");
        return false;
    }
    directory_ = pattern;
    linkPath_ = directory_ + "/" + kLinkName;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || !openTerminal(error)) {
        if (wakeFd_ < 0 && error)
            *error = errnoText("eventfd");
        stop();
        return false;
    }
    thread_ = std::thread([this] { serve(); });
    return true;
}

bool PtyReceiver::startOnDevice(int deviceSide, std::string *error)
{
    onDevice_ = true;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    master_ = ::fcntl(deviceSide, F_DUPFD_CLOEXEC, 0);
    termios raw{};
    if (wakeFd_ < 0 || master_ < 0 || ::fcntl(master_, F_SETFL, O_NONBLOCK) != 0) {
        if (error)
            *error = errnoText("cannot serve the device node");
        stop();
        return false;
    }
    if (::tcgetattr(master_, &raw) == 0) {  // an emulated node behind a pseudo-terminal
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
    }
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    thread_ = std::thread([this] { serve(); });
    return true;
}

void PtyReceiver::stop()
{
    stopping_ = true;
    if (thread_.joinable()) {
        wake();
        thread_.join();
    }
    closeTerminal();
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    if (!directory_.empty()) {
        ::rmdir(directory_.c_str());
        directory_.clear();
    }
}

std::string PtyReceiver::terminalPath() const
{
    std::lock_guard lock(mutex_);
    return terminalPath_;
}

unsigned PtyReceiver::linkGeneration() const
{
    std::lock_guard lock(mutex_);
    return generation_;
}

bool PtyReceiver::waitForLinkGeneration(unsigned generation, milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return linkChanged_.wait_for(lock, timeout, [&] { return generation_ >= generation; });
}

void PtyReceiver::sendUnsolicited(const Packet &packet)
{
    {
        std::lock_guard lock(mutex_);
        unsolicited_.push_back(packet);
    }
    wake();
}

void PtyReceiver::powerCycle()
{
    powerCycleAsked_ = true;
    wake();
}

bool PtyReceiver::openTerminal(std::string *error)
{
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    termios raw{};
    // Raw before the host can open it, or what the receiver sends first is echoed and mangled.
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0
        || ::tcgetattr(fd, &raw) != 0) {
        if (error)
            *error = errnoText("cannot make a pseudo-terminal");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::cfmakeraw(&raw);
    const std::string fresh = linkPath_ + ".new";
    ::unlink(fresh.c_str());
    // Renamed over the old link, so the path never points at a half-made link.
    if (::tcsetattr(fd, TCSANOW, &raw) != 0 || ::symlink(name, fresh.c_str()) != 0
        || ::rename(fresh.c_str(), linkPath_.c_str()) != 0) {
        if (error)
            *error = errnoText("cannot set up the receiver's terminal");
        ::unlink(fresh.c_str());
        ::close(fd);
        return false;
    }
    master_ = fd;
    hostPresent_ = false;
    {
        std::lock_guard lock(mutex_);
        terminalPath_ = name;
        ++generation_;
    }
    linkChanged_.notify_all();
    return true;
}

void PtyReceiver::closeTerminal()
{
    if (master_ < 0)
        return;
    // The path goes first: a host must not open a terminal number that
    // another program may be given next.
    if (!linkPath_.empty())
        ::unlink(linkPath_.c_str());
    {
        // Before the master closes: a host that sees the hang-up finds no terminal.
        std::lock_guard lock(mutex_);
        terminalPath_.clear();
    }
    ::close(master_);
    master_ = -1;
    if (!partial_.empty())
        model_.noteProblem("partial host packet dropped with the link: " + toHex(partial_));
    partial_.clear();
}

void PtyReceiver::serve()
{
    while (!stopping_) {
        if (powerCycleAsked_.exchange(false)) {
            const Steps steps = model_.powerCycle();
            if (master_ >= 0)  // else the link is down already and comes back as planned
                carryOut(steps);
        }
        if (master_ < 0 && onDevice_)
            break;  // a restart: the emulation would have to bring the device back
        if (master_ < 0) {
            if (!waitUntil(linkBackAt_))
                break;
            std::string error;
            if (!openTerminal(&error)) {
                model_.noteProblem(error);
                linkBackAt_ = Clock::now() + kReopenBackoff;
            }
            continue;
        }
        const int timeout = model_.waitsForQuiet() ? int(ReceiverModel::kOpenEndedDataQuiet.count())
            : !partial_.empty()                    ? int(kPartialPacketQuiet.count())
                                                   : -1;
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            model_.noteProblem(errnoText("poll on the receiver's terminal"));
            break;
        }
        if (fds[1].revents & POLLIN) {
            drainWake();
            sendQueued();
        }
        if (ready == 0) {
            if (!partial_.empty() && !model_.waitsForQuiet()) {
                model_.noteProblem("partial host packet dropped after the host went quiet: " + toHex(partial_));
                partial_.clear();
            }
            carryOut(model_.hostWentQuiet());
            continue;
        }
        if (fds[0].revents & POLLIN) {
            std::uint8_t buffer[kReadChunk];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got > 0) {
                hostPresent_ = true;
                partial_.insert(partial_.end(), buffer, buffer + got);
                const std::size_t size = model_.packetSize();
                // Packets are cut here: the terminal keeps no boundaries.
                while (master_ >= 0 && partial_.size() >= size) {
                    const Packet packet(partial_.begin(), partial_.begin() + std::ptrdiff_t(size));
                    partial_.erase(partial_.begin(), partial_.begin() + std::ptrdiff_t(size));
                    pace(packet.size());  // the time it took to come over the line
                    carryOut(model_.receive(packet));
                }
                continue;
            }
            if (got < 0 && errno != EIO && errno != EAGAIN && errno != EINTR)
                model_.noteProblem(errnoText("read from the receiver's terminal"));
            if (got < 0 && errno != EIO)
                continue;
            hostGone();
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            hostGone();
        }
    }
    closeTerminal();
}

// No host holds the terminal (it never opened it, or closed it).
void PtyReceiver::hostGone()
{
    if (hostPresent_) {
        hostPresent_ = false;
        if (!partial_.empty())
            model_.noteProblem("partial host packet dropped when the host closed the line: " + toHex(partial_));
        partial_.clear();
        model_.linkDropped();
    }
    waitUntil(Clock::now() + kNoHostBackoff);
}

void PtyReceiver::carryOut(const Steps &steps)
{
    for (const Step &step : steps) {
        if (stopping_)
            return;
        switch (step.kind) {
        case Step::Kind::Send:
            if (master_ < 0)
                model_.noteProblem("reply dropped, the link is down: " + toHex(step.packet));
            else
                sendPacket(step.packet);
            break;
        case Step::Kind::Pause:
            waitUntil(Clock::now() + step.duration);
            break;
        case Step::Kind::Reboot:
            // A restarting receiver is gone from its bus at once: a host
            // looking for it again finds nothing until it is back, however
            // long the host takes to let go of the old link.
            if (!linkPath_.empty())
                ::unlink(linkPath_.c_str());
            waitForHostToLetGo();
            closeTerminal();
            model_.linkDropped();
            linkBackAt_ = Clock::now() + step.duration;
            break;
        }
    }
}

void PtyReceiver::pace(std::size_t bytes)
{
    if (const unsigned rate = model_.lineRate(); rate > 0)
        waitUntil(Clock::now() + std::chrono::microseconds(bytes * 1'000'000 / rate));
}

bool PtyReceiver::sendPacket(const Packet &packet)
{
    pace(packet.size());
    // A terminal keeps what is written while its host has it closed and hands
    // it to the next one to open it; a serial line would have lost it.
    if (hostLeft()) {
        model_.noteProblem("the host has closed the line; dropped " + toHex(packet));
        return false;
    }
    std::size_t written = 0;
    const auto deadline = Clock::now() + kWriteLimit;
    while (written < packet.size()) {
        const ssize_t n = ::write(master_, packet.data() + written, packet.size() - written);
        if (n > 0) {
            written += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            model_.noteProblem(errnoText("write to the receiver's terminal") + "; dropped " + toHex(packet));
            return false;
        }
        pollfd fd{master_, POLLOUT, 0};
        if (stopping_ || Clock::now() >= deadline || ::poll(&fd, 1, pollMilliseconds(deadline)) < 0) {
            model_.noteProblem("the host does not read; dropped " + toHex(packet));
            return false;
        }
    }
    return true;
}

void PtyReceiver::sendQueued()
{
    std::deque<Packet> queued;
    {
        std::lock_guard lock(mutex_);
        queued.swap(unsolicited_);
    }
    for (const Packet &packet : queued) {
        if (master_ < 0)
            model_.noteProblem("unsolicited packet dropped, the link is down: " + toHex(packet));
        else
            sendPacket(packet);
    }
}

bool PtyReceiver::waitUntil(Clock::time_point deadline)
{
    while (!stopping_) {
        pollfd fd{wakeFd_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, pollMilliseconds(deadline));
        if (ready > 0) {
            drainWake();
            sendQueued();
            continue;
        }
        if (ready < 0 && errno != EINTR) {
            model_.noteProblem(errnoText("poll on the receiver's wake-up"));
            return !stopping_;
        }
        if (Clock::now() >= deadline)
            return !stopping_;
    }
    return false;
}

bool PtyReceiver::hostLeft() const
{
    pollfd fd{master_, 0, 0};
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP);
}

void PtyReceiver::waitForHostToLetGo()
{
    const auto deadline = Clock::now() + kLetGoLimit;
    while (!stopping_ && Clock::now() < deadline && !hostLeft())
        waitUntil(std::min(deadline, Clock::now() + milliseconds(5)));
}

void PtyReceiver::wake()
{
    const std::uint64_t one = 1;
    if (wakeFd_ >= 0 && ::write(wakeFd_, &one, sizeof one) < 0 && errno != EAGAIN)
        model_.noteProblem(errnoText("waking the receiver's thread"));
}

void PtyReceiver::drainWake()
{
    std::uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) > 0) {
    }
}

} // namespace skrib::sim
