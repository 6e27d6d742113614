/*
 * Runs a child program with its standard input and output on pipes, so a test can write control
 * lines to it and read its answers. The constructor spawns the child; readLine collects output in
 * buffered_ and hands back one newline-terminated line at a time, keeping any extra text for the
 * next call; control writes one line and gathers lines until "ok" or "error: ". exitStatus reaps
 * the child and resets pid_ to -1, which running() and the destructor check.
 */
#include "simulator_process.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace skrib::sim {

namespace {
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
} // namespace

SimulatorProcess::SimulatorProcess(const std::string &path, std::vector<std::string> arguments)
{
    int input[2], output[2];
    // O_CLOEXEC keeps the test's pipe ends out of the child; dup2 in the file actions clears the
    // flag on the copies that become the child's stdin and stdout.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // The path becomes argv[0], so the child sees its own name first, as a shell would pass it.
    arguments.insert(arguments.begin(), path);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // On failure pid_ stays -1, so running() reports false and the destructor neither waits nor
    // kills.
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    stdin_ = input[1];
    stdout_ = output[0];
}

SimulatorProcess::~SimulatorProcess()
{
    closeInput();
    // Waits up to 5 s for the child to end on its own after its input closed; only if it has not
    // does it send SIGKILL and wait again.
    if (pid_ > 0 && !exitStatus(5000ms)) {
        ::kill(pid_, SIGKILL);
        exitStatus(5000ms);
    }
    if (stdout_ >= 0)
        ::close(stdout_);
}

std::optional<std::string> SimulatorProcess::readLine(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (true) {
        // A complete line already buffered is returned before any read, so text left over from an
        // earlier read is served first.
        if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        // The time left is recomputed on each pass, so the whole call, not each poll, keeps within
        // the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd fd{stdout_, POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, int(left)) <= 0)
            return std::nullopt;
        char chunk[1024];
        const ssize_t got = ::read(stdout_, chunk, sizeof chunk);
        // End of file or a read error ends the call with nothing; a partial line stays in
        // buffered_.
        if (got <= 0)
            return std::nullopt;
        buffered_.append(chunk, std::size_t(got));
    }
}

std::vector<std::string> SimulatorProcess::control(const std::string &line)
{
    const std::string text = line + "\n";
    if (::write(stdin_, text.data(), text.size()) != ssize_t(text.size()))
        return {"(cannot write)"};
    std::vector<std::string> answer;
    // Uses the default 5 s limit per line; a timeout ends the answer early, without the final "ok"
    // or "error: " line.
    while (const auto reply = readLine()) {
        answer.push_back(*reply);
        if (*reply == "ok" || reply->starts_with("error: "))
            break;
    }
    return answer;
}

void SimulatorProcess::closeInput()
{
    if (stdin_ >= 0)
        ::close(stdin_);
    stdin_ = -1;
}

void SimulatorProcess::signal(int number) { ::kill(pid_, number); }

std::optional<int> SimulatorProcess::exitStatus(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            // A child ended by a signal reports 128 plus the signal number, e.g. SIGKILL (9) gives
            // 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // done < 0 covers a child that was already reaped, so repeated calls return nothing rather
        // than loop.
        if (done < 0 || Clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace skrib::sim
