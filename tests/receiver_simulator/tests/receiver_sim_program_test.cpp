// skrib-receiver-sim as tools and end-to-end tests use it: started as a
// process, its path read from its first line, driven by control lines.
#include "host_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace skrib::sim::test;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// The program with its stdin and stdout on pipes of the test's.
class SimulatorProcess {
public:
    explicit SimulatorProcess(std::vector<std::string> arguments)
    {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        arguments.insert(arguments.begin(), SKRIB_RECEIVER_SIM_PATH);
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, SKRIB_RECEIVER_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        stdin_ = input[1];
        stdout_ = output[0];
    }
    ~SimulatorProcess()
    {
        closeInput();
        if (pid_ > 0 && !exitStatus(0ms)) {
            ::kill(pid_, SIGKILL);
            exitStatus(5000ms);
        }
        if (stdout_ >= 0)
            ::close(stdout_);
    }

    bool running() const { return pid_ > 0; }

    std::optional<std::string> readLine(std::chrono::milliseconds limit = 5000ms)
    {
        const auto deadline = Clock::now() + limit;
        while (true) {
            if (const auto newline = buffered_.find('\n'); newline != std::string::npos) {
                std::string line = buffered_.substr(0, newline);
                buffered_.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd fd{stdout_, POLLIN, 0};
            if (left <= 0 || ::poll(&fd, 1, int(left)) <= 0)
                return std::nullopt;
            char chunk[1024];
            const ssize_t got = ::read(stdout_, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            buffered_.append(chunk, std::size_t(got));
        }
    }

    // The lines of one control line's answer, its final "ok" or "error: ..." last.
    std::vector<std::string> control(const std::string &line)
    {
        const std::string text = line + "\n";
        if (::write(stdin_, text.data(), text.size()) != ssize_t(text.size()))
            return {"(cannot write)"};
        std::vector<std::string> answer;
        while (const auto reply = readLine()) {
            answer.push_back(*reply);
            if (*reply == "ok" || reply->starts_with("error: "))
                break;
        }
        return answer;
    }

    void closeInput()
    {
        if (stdin_ >= 0)
            ::close(stdin_);
        stdin_ = -1;
    }
    void signal(int number) { ::kill(pid_, number); }

    // The exit status once the program has ended within the limit.
    std::optional<int> exitStatus(std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (true) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (done < 0 || Clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buffered_;
};

bool pathExists(const std::string &path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(ReceiverSimProgram, ServesTheStateAndFaultsItWasStartedWith)
{
    SimulatorProcess simulator({"--restart-delay", "100", "--set", "copy=2", "--set", "spacing=0x1234", "--fault",
                                "02:error=9"});
    ASSERT_TRUE(simulator.running());
    const auto path = simulator.readLine();
    ASSERT_TRUE(path && path->starts_with("/")) << path.value_or("(nothing)");
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(host.exchange({packet("01 02")}, 3), packets({"11 48 03 01 14 21 00 13", "11", "10 02 09 00"}));
    EXPECT_EQ(host.exchange({packet("01 0a")}, 2), packets({"11 34 12", "10 0a"}));
}

TEST(ReceiverSimProgram, ControlLinesSetGetInjectAndLog)
{
    SimulatorProcess simulator({});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));

    EXPECT_EQ(simulator.control("set gain=0,7,8"), std::vector<std::string>{"ok"});
    EXPECT_EQ(host.exchange({packet("01 17")}, 2), packets({"11 00 00 07 08", "10 17"}));
    EXPECT_EQ(simulator.control("fault 01:wrong-type*always"), std::vector<std::string>{"ok"});
    EXPECT_EQ(host.exchange({packet("01 01")}, 1), packets({"11 01"}));
    EXPECT_EQ(simulator.control("clear-faults"), std::vector<std::string>{"ok"});
    EXPECT_EQ(host.exchange({packet("01 01")}, 1), packets({"10 01"}));
    EXPECT_EQ(host.exchange({packet("01 16 01 02 03")}, 1), packets({"10 16"}));
    EXPECT_EQ(simulator.control("get gain"), (std::vector<std::string>{"gain=1,2,3", "ok"}));
    EXPECT_EQ(simulator.control("log"), (std::vector<std::string>{"01 17 00 00 00 00 00 00", "01 01 00 00 00 00 00 00",
                                                                   "01 01 00 00 00 00 00 00", "01 16 01 02 03 00 00 00",
                                                                   "ok"}));
    EXPECT_EQ(simulator.control("pen"), std::vector<std::string>{"ok"});
    EXPECT_EQ(host.receive(1, 3000ms), packets({"03 a0 0f 40 5f 00 fc 01"}));
    EXPECT_EQ(simulator.control("path"), (std::vector<std::string>{*path, "ok"}));

    EXPECT_EQ(simulator.control("set nonsense=1"), std::vector<std::string>{"error: no key nonsense"});
    EXPECT_EQ(simulator.control("set copy=3"), std::vector<std::string>{"error: copy wants N"});
    EXPECT_EQ(simulator.control("fault 02:late"), std::vector<std::string>{"error: fault '02:late' needs =VALUE"});
    EXPECT_EQ(simulator.control("reboot"), std::vector<std::string>{"error: unknown control line: reboot"});
    EXPECT_EQ(simulator.control("wait-link 2 50"),
              std::vector<std::string>{"error: the link has come up 1 times, not 2, in 50 ms"});
}

TEST(ReceiverSimProgram, RestartComesBackOnThePathItPrinted)
{
    SimulatorProcess simulator({"--restart-delay", "100"});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(host.exchange({packet("01 00 02")}, 1), packets({"10 00"}));
    host.close();
    EXPECT_EQ(simulator.control("wait-link 2 5000"), std::vector<std::string>{"ok"});
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(host.exchange({packet("01 02")}, 3).at(0).at(5), 0x22);
    EXPECT_EQ(simulator.control("get restarts"), (std::vector<std::string>{"restarts=1", "ok"}));
}

TEST(ReceiverSimProgram, SecondFamilyOnRequest)
{
    SimulatorProcess simulator({"--family", "orlix"});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host(64);
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(host.exchange({packet("21 01", 64)}, 1), packets({"30 01"}, 64));
}

TEST(ReceiverSimProgram, RadioModuleByKeysFaultsAndUnaskedBytes)
{
    SimulatorProcess simulator({"--set", "bt-dialect=legacy", "--set", "pass-through=1", "--fault", "bt.?:lf"});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    // "?\r" a WriteToSerial a byte; the module's answer follows the last status.
    const auto query = [&] {
        EXPECT_EQ(host.exchange({packet("01 0e 3f")}, 1), packets({"10 0e"}));
        return host.exchange({packet("01 0e 0d")}, 2);
    };
    EXPECT_EQ(query(), packets({"10 0e", "07 04 41 43 4b 0a"}));
    EXPECT_EQ(query(), packets({"10 0e", "07 04 41 43 4b 0d"}));
    EXPECT_EQ(simulator.control("get bt-commands"), (std::vector<std::string>{"bt-commands=? | ?", "ok"}));
    EXPECT_EQ(simulator.control("set bt-address=00:11:22:33:44:55"), std::vector<std::string>{"ok"});
    EXPECT_EQ(simulator.control("get bt-address"), (std::vector<std::string>{"bt-address=00:11:22:33:44:55", "ok"}));
    EXPECT_EQ(simulator.control("module-send 41 42 43 44 45 46 47"), std::vector<std::string>{"ok"});
    EXPECT_EQ(host.receive(2, 3000ms), packets({"07 06 41 42 43 44 45 46", "07 01 47"}));
    EXPECT_EQ(simulator.control("module-send"), std::vector<std::string>{"error: module-send wants hexadecimal bytes"});
}

TEST(ReceiverSimProgram, FlashKeysAndFaultsAtTheNthCommand)
{
    SimulatorProcess simulator({"--restart-delay", "100", "--set", "copy2=erased", "--fault", "@3:drop-before"});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(simulator.control("get copy2"), (std::vector<std::string>{"copy2=invalid: copy 2 is erased", "ok"}));
    // Copy 2 does not run: the receiver comes back in its boot loader.
    EXPECT_EQ(host.exchange({packet("01 00 02")}, 1), packets({"10 00"}));
    host.close();
    EXPECT_EQ(simulator.control("wait-link 2 5000"), std::vector<std::string>{"ok"});
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(host.exchange({packet("01 02")}, 3).at(0).at(5), 0x00);
    EXPECT_EQ(simulator.control("get boot-loader-reason"),
              (std::vector<std::string>{"boot-loader-reason=copy 2 is erased", "ok"}));
    // The third command: the link drops before it is carried out.
    EXPECT_TRUE(host.exchange({packet("01 11")}, 1).empty());
    EXPECT_TRUE(host.waitForHangUp(3000ms));
    EXPECT_EQ(simulator.control("wait-link 3 5000"), std::vector<std::string>{"ok"});
    EXPECT_EQ(simulator.control("get host-commands"), (std::vector<std::string>{"host-commands=3", "ok"}));
    EXPECT_EQ(simulator.control("get heartbeats"), (std::vector<std::string>{"heartbeats=0", "ok"}));
    EXPECT_EQ(simulator.control("set copy2=2048"), std::vector<std::string>{"ok"});
    EXPECT_EQ(simulator.control("get copy2.size"), (std::vector<std::string>{"copy2.size=2048", "ok"}));
}

struct Ending {
    const char *name;
    std::function<void(SimulatorProcess &)> end;
};

void PrintTo(const Ending &ending, std::ostream *out) { *out << ending.name; }

class ReceiverSimProgramEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(ReceiverSimProgramEnds, CleanlyAndTakesItsPathAlong)
{
    SimulatorProcess simulator({});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    GetParam().end(simulator);
    EXPECT_EQ(simulator.exitStatus(5000ms), 0);
    EXPECT_TRUE(host.waitForHangUp(1000ms));
    EXPECT_FALSE(pathExists(*path));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ReceiverSimProgramEnds,
    ::testing::Values(Ending{"StdinClosed", [](SimulatorProcess &p) { p.closeInput(); }},
                      Ending{"Terminated", [](SimulatorProcess &p) { p.signal(SIGTERM); }},
                      Ending{"Interrupted", [](SimulatorProcess &p) { p.signal(SIGINT); }},
                      Ending{"Quit", [](SimulatorProcess &p) { p.control("quit"); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ReceiverSimProgram, RefusesWhatItDoesNotKnow)
{
    for (std::vector<std::string> arguments : {std::vector<std::string>{"--family", "serial"},
                                               std::vector<std::string>{"--set", "copy"},
                                               std::vector<std::string>{"--fault", "02:sulk"},
                                               std::vector<std::string>{"--restart-delay"}}) {
        SimulatorProcess simulator(arguments);
        EXPECT_EQ(simulator.exitStatus(5000ms), 2) << arguments[0];
        EXPECT_FALSE(simulator.readLine(100ms)) << arguments[0];
    }
}

} // namespace
