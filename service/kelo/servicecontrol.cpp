/*
 * Spawns helper programs to completion with standard error captured, probes the systemd user
 * manager through them, and turns a failed RunResult into its one-line message.
 */
#include "servicecontrol.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace skrib::kelo {

RunResult run(const std::vector<std::string> &arguments)
{
    RunResult result;
    int errorPipe[2];
    // O_CLOEXEC keeps the read end out of the child; the dup2 onto standard error gives the child
    // a copy it keeps.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    std::vector<char *> argv;
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    if (spawned != 0) {
        ::close(errorPipe[0]);
        result.error = std::strerror(spawned);
        return result;
    }
    result.started = true;
    char chunk[512];
    // Reads until end of file, retrying on EINTR; any other read error stops collecting but the
    // child is still waited for.
    for (ssize_t n; (n = ::read(errorPipe[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        result.error.append(chunk, std::size_t(n));
    }
    ::close(errorPipe[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string programFolder()
{
    char path[PATH_MAX];
    // One byte short of the buffer, since readlink adds no terminator; a failure yields the
    // current folder.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string self(path, std::size_t(n));
    return self.substr(0, self.rfind('/'));
}

bool serviceUnitUsable()
{
    // "show-environment" succeeds only when the user's manager answers;
    // "cat" only when the unit is installed for it.
    const RunResult manager = run({"systemctl", "--user", "--quiet", "show-environment"});
    if (!manager.started || manager.status != 0)
        return false;
    const RunResult unit = run({"systemctl", "--user", "--quiet", "cat", kServiceUnit});
    return unit.started && unit.status == 0;
}

int fail(const char *program, const std::string &what, const RunResult &result)
{
    std::string why = result.error;
    // Trailing newlines and spaces go first, so the cut below keeps the last non-empty line, e.g.
    // "a\nb\n" gives "b".
    while (!why.empty() && (why.back() == '\n' || why.back() == ' '))
        why.pop_back();
    if (const std::size_t newline = why.rfind('\n'); newline != std::string::npos)
        why.erase(0, newline + 1);
    // Nothing was written: the reason comes from the status instead, such as "exit status 5".
    if (why.empty())
        why = result.status < 0 ? "ended by a signal" : "exit status " + std::to_string(result.status);
    std::fprintf(stderr, "%s: %s: %s\n", program, what.c_str(), why.c_str());
    return 1;
}

} // namespace skrib::kelo
