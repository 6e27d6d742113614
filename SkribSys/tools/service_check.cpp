#include "service_check.h"

#include <cctype>
#include <filesystem>
#include <string_view>
#include <strings.h>
#include <system_error>
#include <unistd.h>

namespace skribsys::tool {

namespace {

namespace fs = std::filesystem;

// The program a process runs, by its file's name; empty when it is not
// this user's (its program cannot be read).
std::string programOf(const fs::path &process)
{
    std::error_code unreadable;
    std::string base = fs::read_symlink(process / "exe", unreadable).filename();
    constexpr std::string_view kDeleted = " (deleted)";  // a program replaced by an upgrade
    if (base.size() > kDeleted.size() && base.ends_with(kDeleted))
        base.resize(base.size() - kDeleted.size());
    return unreadable ? std::string() : base;
}

// Whether one of the process's open files is one the test takes.
template <class Test>
bool holdsOpen(const fs::path &process, Test isIt)
{
    std::error_code error;
    for (const fs::directory_entry &fd : fs::directory_iterator(process / "fd", error)) {
        std::error_code gone;
        const fs::path open = fs::read_symlink(fd.path(), gone);
        if (!gone && isIt(open))
            return true;
    }
    return false;
}

// A process of this user running the service, holding an open file the test takes.
template <class Test>
std::optional<pid_t> serviceHoldingOpen(Test isIt)
{
    std::error_code error;
    const pid_t self = ::getpid();
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        const pid_t pid = pid_t(std::stol(name));
        if (pid != self && programOf(entry.path()) == kServiceProgram && holdsOpen(entry.path(), isIt))
            return pid;
    }
    return std::nullopt;
}

} // namespace

std::optional<pid_t> serviceHolding(const std::string &port)
{
    if (strcasecmp(port.c_str(), "USB") == 0)
        return serviceHoldingOpen([](const fs::path &open) { return open.string().starts_with("/dev/hidraw"); });
    // No such line; or a Bluetooth address, whose module takes one link at a time.
    return serviceHoldingNode(port);
}

std::optional<pid_t> serviceHoldingNode(const std::string &node)
{
    std::error_code error;
    const fs::path wanted = fs::canonical(node, error);
    if (error)
        return std::nullopt;
    return serviceHoldingOpen([&](const fs::path &open) { return open == wanted; });
}

std::string serviceHoldsTheReceiver(pid_t service)
{
    return std::string("the pen driver service (") + kServiceProgram + ", process " + std::to_string(service)
        + ") holds the receiver, and a second opening would stop the pen; stop it first with \""
        + "systemctl --user stop " + kServiceUnit + "\" (or \"" + kServiceProgram
        + " -terminate\"), and start it again afterwards";
}

} // namespace skribsys::tool
