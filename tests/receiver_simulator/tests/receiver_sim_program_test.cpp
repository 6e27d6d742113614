// skrib-receiver-sim as tools and end-to-end tests use it: started as a
// process, its path read from its first line, driven by control lines.
#include "host_line.h"
#include "simulator_process.h"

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
using skrib::sim::SimulatorProcess;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;


// Uses lstat, so anything left at the path counts, including a symbolic link whose target is gone.
bool pathExists(const std::string &path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

TEST(ReceiverSimProgram, ServesTheStateAndFaultsItWasStartedWith)
{
    // These options take the same keys and fault texts as the control lines and ReceiverModel's
    // fault parser.
    SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, {"--restart-delay", "100", "--set", "copy=2", "--set", "spacing=0x1234", "--fault",
                                "02:error=9"});
    ASSERT_TRUE(simulator.running());
    // The first line on the program's standard output is the path where the host opens the link.
    // It must be absolute.
    const auto path = simulator.readLine();
    ASSERT_TRUE(path && path->starts_with("/")) << path.value_or("(nothing)");
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    // The version reply's sixth byte, 0x21, shows copy=2. error=9 lands in the third byte of the
    // final 0x10 acknowledgement.
    EXPECT_EQ(host.exchange({packet("01 02")}, 3), packets({"11 48 03 01 14 21 00 13", "11", "10 02 09 00"}));
    // The spacing 0x1234 comes back low byte first: 34 12.
    EXPECT_EQ(host.exchange({packet("01 0a")}, 2), packets({"11 34 12", "10 0a"}));
}

TEST(ReceiverSimProgram, ControlLinesSetGetInjectAndLog)
{
    SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, {});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));

    // A control line is answered by zero or more value lines ending in "ok", or by a single
    // "error: ..." line.
    EXPECT_EQ(simulator.control("set gain=0,7,8"), std::vector<std::string>{"ok"});
    // Command 0x17 reads back the gain that was just set, as 00 07 08 after one zero byte.
    EXPECT_EQ(host.exchange({packet("01 17")}, 2), packets({"11 00 00 07 08", "10 17"}));
    EXPECT_EQ(simulator.control("fault 01:wrong-type*always"), std::vector<std::string>{"ok"});
    // wrong-type makes the command's answer start with 0x11 instead of the 0x10 acknowledgement.
    EXPECT_EQ(host.exchange({packet("01 01")}, 1), packets({"11 01"}));
    EXPECT_EQ(simulator.control("clear-faults"), std::vector<std::string>{"ok"});
    EXPECT_EQ(host.exchange({packet("01 01")}, 1), packets({"10 01"}));
    EXPECT_EQ(host.exchange({packet("01 16 01 02 03")}, 1), packets({"10 16"}));
    // Command 0x16 with bytes 1, 2, 3 stored the gain that `get` now shows.
    EXPECT_EQ(simulator.control("get gain"), (std::vector<std::string>{"gain=1,2,3", "ok"}));
    // The log holds every host packet in hex, padded to 8 bytes. It includes the one answered by a
    // fault.
    EXPECT_EQ(simulator.control("log"), (std::vector<std::string>{"01 17 00 00 00 00 00 00", "01 01 00 00 00 00 00 00",
                                                                   "01 01 00 00 00 00 00 00", "01 16 01 02 03 00 00 00",
                                                                   "ok"}));
    EXPECT_EQ(simulator.control("pen"), std::vector<std::string>{"ok"});
    // "pen" pushes an unasked packet to the host, which `receive` waits for with a timeout.
    EXPECT_EQ(host.receive(1, 3000ms), packets({"03 a0 0f 40 5f 00 fc 01"}));
    EXPECT_EQ(simulator.control("path"), (std::vector<std::string>{*path, "ok"}));

    EXPECT_EQ(simulator.control("set nonsense=1"), std::vector<std::string>{"error: no key nonsense"});
    EXPECT_EQ(simulator.control("set copy=3"), std::vector<std::string>{"error: copy wants N"});
    EXPECT_EQ(simulator.control("fault 02:late"), std::vector<std::string>{"error: fault '02:late' needs =VALUE"});
    EXPECT_EQ(simulator.control("reboot"), std::vector<std::string>{"error: unknown control line: reboot"});
    // "wait-link N MS" waits up to MS milliseconds for the link to have come up N times. So far it
    // has come up only once.
    EXPECT_EQ(simulator.control("wait-link 2 50"),
              std::vector<std::string>{"error: the link has come up 1 times, not 2, in 50 ms"});
}

TEST(ReceiverSimProgram, RestartComesBackOnThePathItPrinted)
{
    SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, {"--restart-delay", "100"});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(host.exchange({packet("01 00 02")}, 1), packets({"10 00"}));
    // The host must close its end before waiting, so the restarted receiver can bring the link up
    // again on the same path.
    host.close();
    // The second link generation means the restart has completed.
    EXPECT_EQ(simulator.control("wait-link 2 5000"), std::vector<std::string>{"ok"});
    ASSERT_TRUE(host.open(*path));
    // The sixth byte of the version reply is checked to show which copy runs after the restart.
    EXPECT_EQ(host.exchange({packet("01 02")}, 3).at(0).at(5), 0x22);
    EXPECT_EQ(simulator.control("get restarts"), (std::vector<std::string>{"restarts=1", "ok"}));
}

TEST(ReceiverSimProgram, SecondFamilyOnRequest)
{
    SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, {"--family", "orlix"});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    // The line is opened for 64-byte packets to match this family.
    HostLine host(64);
    ASSERT_TRUE(host.open(*path));
    EXPECT_EQ(host.exchange({packet("21 01", 64)}, 1), packets({"30 01"}, 64));
}

TEST(ReceiverSimProgram, RadioModuleByKeysFaultsAndUnaskedBytes)
{
    // pass-through=1 lets WriteToSerial bytes reach the radio module. The fault on the module's
    // "?" command applies to one answer only.
    SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, {"--set", "bt-dialect=legacy", "--set", "pass-through=1", "--fault", "bt.?:lf"});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    // "?\r" a WriteToSerial a byte; the module's answer follows the last status.
    const auto query = [&] {
        EXPECT_EQ(host.exchange({packet("01 0e 3f")}, 1), packets({"10 0e"}));
        return host.exchange({packet("01 0e 0d")}, 2);
    };
    // The faulted answer ends in 0x0a. The answer that follows it ends in 0x0d.
    EXPECT_EQ(query(), packets({"10 0e", "07 04 41 43 4b 0a"}));
    EXPECT_EQ(query(), packets({"10 0e", "07 04 41 43 4b 0d"}));
    // bt-commands lists each command the module received, joined by " | ".
    EXPECT_EQ(simulator.control("get bt-commands"), (std::vector<std::string>{"bt-commands=? | ?", "ok"}));
    EXPECT_EQ(simulator.control("set bt-address=00:11:22:33:44:55"), std::vector<std::string>{"ok"});
    EXPECT_EQ(simulator.control("get bt-address"), (std::vector<std::string>{"bt-address=00:11:22:33:44:55", "ok"}));
    EXPECT_EQ(simulator.control("module-send 41 42 43 44 45 46 47"), std::vector<std::string>{"ok"});
    // Seven module bytes split into packets led by 0x07 and a count: first 6 bytes, then the last
    // 1.
    EXPECT_EQ(host.receive(2, 3000ms), packets({"07 06 41 42 43 44 45 46", "07 01 47"}));
    EXPECT_EQ(simulator.control("module-send"), std::vector<std::string>{"error: module-send wants hexadecimal bytes"});
}

TEST(ReceiverSimProgram, FlashKeysAndFaultsAtTheNthCommand)
{
    // copy2=erased makes copy 2 invalid. "@3:drop-before" drops the link at the third host
    // command.
    SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, {"--restart-delay", "100", "--set", "copy2=erased", "--fault", "@3:drop-before"});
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
    // After the restart the receiver runs its boot loader, so this version byte is 0x00 rather
    // than a copy's.
    EXPECT_EQ(host.exchange({packet("01 02")}, 3).at(0).at(5), 0x00);
    EXPECT_EQ(simulator.control("get boot-loader-reason"),
              (std::vector<std::string>{"boot-loader-reason=copy 2 is erased", "ok"}));
    // The third command: the link drops before it is carried out.
    EXPECT_TRUE(host.exchange({packet("01 11")}, 1).empty());
    // No answer comes within the exchange. Instead the simulator hangs up on the host, which
    // `waitForHangUp` observes.
    EXPECT_TRUE(host.waitForHangUp(3000ms));
    // The link comes up a third time after the drop.
    EXPECT_EQ(simulator.control("wait-link 3 5000"), std::vector<std::string>{"ok"});
    EXPECT_EQ(simulator.control("get host-commands"), (std::vector<std::string>{"host-commands=3", "ok"}));
    // Heartbeats stay at 0 because the only 0x11 was dropped before it was carried out. The drop
    // still counts as the third host command.
    EXPECT_EQ(simulator.control("get heartbeats"), (std::vector<std::string>{"heartbeats=0", "ok"}));
    // Giving a size sets copy 2 back up, and `copy2.size` reads that size back.
    EXPECT_EQ(simulator.control("set copy2=2048"), std::vector<std::string>{"ok"});
    EXPECT_EQ(simulator.control("get copy2.size"), (std::vector<std::string>{"copy2.size=2048", "ok"}));
}

// `name` becomes the test's suffix, and `end` is the action that ends the simulator process.
struct Ending {
    const char *name;
    std::function<void(SimulatorProcess &)> end;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Ending &ending, std::ostream *out) { *out << ending.name; }

class ReceiverSimProgramEnds : public ::testing::TestWithParam<Ending> {};

TEST_P(ReceiverSimProgramEnds, CleanlyAndTakesItsPathAlong)
{
    SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, {});
    const auto path = simulator.readLine();
    ASSERT_TRUE(path);
    HostLine host;
    ASSERT_TRUE(host.open(*path));
    // However the process ends, it must exit with status 0, hang up on the host and remove its
    // path.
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
    // Each list holds an unknown value, a key with no value, an unknown fault kind, or an option
    // missing its argument.
    for (std::vector<std::string> arguments : {std::vector<std::string>{"--family", "serial"},
                                               std::vector<std::string>{"--set", "copy"},
                                               std::vector<std::string>{"--fault", "02:sulk"},
                                               std::vector<std::string>{"--restart-delay"}}) {
        SimulatorProcess simulator(SKRIB_RECEIVER_SIM_PATH, arguments);
        // Status 2 marks a refused command line. No path line is printed before the exit.
        EXPECT_EQ(simulator.exitStatus(5000ms), 2) << arguments[0];
        EXPECT_FALSE(simulator.readLine(100ms)) << arguments[0];
    }
}

} // namespace
