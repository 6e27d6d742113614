// skribsys end to end against the receiver simulator program: every
// command's output, what it stored in the receiver, and the three exit
// statuses (done, the receiver did not do it, no receiver).
#include "simulator_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kTool = SKRIBSYS_TOOL_PATH;
const std::string kSimulator = SKRIB_RECEIVER_SIM_PATH;

std::string get(skrib::sim::SimulatorProcess &simulator, const std::string &key)
{
    const std::vector<std::string> lines = simulator.control("get " + key);
    return lines.size() >= 2 ? lines[0].substr(lines[0].find('=') + 1) : "";
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    return text;
}

ToolRun skribsys(std::vector<std::string> arguments)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char *> argv{const_cast<char *>(kTool.c_str())};
        for (std::string &a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(kTool.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    ToolRun run;
    run.out = readAll(out[0]);  // the tool ends; its pipes close
    run.err = readAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class SkribsysTool : public ::testing::Test {
protected:
    ToolRun on(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--port", path});
        return skribsys(std::move(arguments));
    }

    skrib::sim::SimulatorProcess simulator{kSimulator, {}};
    const std::string path = simulator.readLine().value_or("");  // its first line
};

struct ToolCase {
    const char *name;
    std::vector<std::string> arguments;
    std::vector<const char *> lines;  // each in the output, whole
};

void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

class SkribsysCommand : public SkribsysTool, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(SkribsysCommand, PrintsOneNameAndValueALine)
{
    ASSERT_FALSE(path.empty());
    const ToolRun run = on(GetParam().arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char *line : GetParam().lines)
        EXPECT_NE(("\n" + run.out).find("\n" + std::string(line) + "\n"), std::string::npos)
            << line << " in:\n" << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, SkribsysCommand,
    ::testing::Values(
        ToolCase{"Version", {"version"}, {"firmware: 7.23", "running copy: 1", "bluetooth module: RN41"}},
        ToolCase{"Serial", {"serial"}, {"serial: 53494d2d323635302d30303030303100000000000000000000000000"}},
        ToolCase{"Info", {"info"}, {"device information: 012d00030000", "capability level: 45"}},
        ToolCase{"PowerDownRead", {"power-down"}, {"power-down mode: 0xa0"}},
        ToolCase{"PowerDownOn", {"power-down", "on"}, {"power-down mode: 0xa1"}},
        ToolCase{"Led", {"led", "3"}, {"led mode: 3"}},
        ToolCase{"Spacing", {"spacing"}, {"spacing: 1200"}},
        ToolCase{"GainRead", {"gain"}, {"gain control: on", "first: 12", "second: 34"}},
        ToolCase{"GainSet", {"gain", "0", "7", "8"}, {"gain control: off", "first: 7", "second: 8"}},
        ToolCase{"Status", {"status"}, {"status: 0x01"}},
        ToolCase{"CalibrationTablesNone", {"calibration-tables"}, {"tables: 0"}},
        ToolCase{"Heartbeat", {"heartbeat"}, {"heartbeat: answered"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SkribsysTool, SetsWhatItSaysItSet)
{
    EXPECT_EQ(on({"power-down", "on"}).status, 0);
    EXPECT_EQ(get(simulator, "power-down"), "on");
    EXPECT_EQ(on({"led", "0x1234"}).status, 0);
    EXPECT_EQ(get(simulator, "led"), "4660");
    EXPECT_EQ(on({"gain", "1", "2", "3"}).status, 0);
    EXPECT_EQ(get(simulator, "gain"), "1,2,3");
}

TEST_F(SkribsysTool, UserDataGoesToAFileAndBack)
{
    const std::string file = testing::TempDir() + "skribsys-user-data";
    ToolRun run = on({"user-data", "read", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("read: 5"), std::string::npos);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes");

    std::ofstream(file, std::ios::binary | std::ios::trunc) << "a longer note for the board";
    run = on({"user-data", "write", file});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("written: 27"), std::string::npos);
    EXPECT_EQ(get(simulator, "user-data"), "61 20 6c 6f 6e 67 65 72 20 6e 6f 74 65 20 66 6f 72 20 74 68 65 20 62 6f 61 72 64");
    std::remove(file.c_str());
}

struct FailureCase {
    const char *name;
    std::vector<std::string> control;  // lines for the simulator first
    std::vector<std::string> arguments;
    int status;
    const char *error;  // the one line on standard error
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class SkribsysFailure : public SkribsysTool, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SkribsysFailure, SaysWhyInOneLineAndExitsWithItsStatus)
{
    for (const std::string &line : GetParam().control)
        ASSERT_EQ(simulator.control(line).back(), "ok") << line;
    const ToolRun run = on(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status);
    std::string expected = std::string(GetParam().error) + "\n";
    if (const auto at = expected.find("PATH"); at != std::string::npos)
        expected.replace(at, 4, path);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SkribsysFailure,
    ::testing::Values(
        FailureCase{"TimedOut", {"fault 0a:none*always"}, {"spacing"}, 1, "skribsys: spacing: timed out"},
        FailureCase{"StatusWhereDataWasDue", {"fault 17:status-first"}, {"gain"}, 1,
                    "skribsys: gain: the receiver sent a status where data was due"},
        FailureCase{"NoPowerDownMode", {"set capability=41"}, {"power-down", "on"}, 1,
                    "skribsys: power-down: this receiver has no power-down mode (capability level 41)"},
        FailureCase{"MuteReceiver", {"set mute=on"}, {"version"}, 2, "skribsys: no receiver on PATH"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the Bluetooth module, in each dialect -------------------------------------------------

struct BtCase {
    const char *name;
    const char *minor;  // firmware 7.2x: 5 and above a BlueGiga module, below an RN41
    const char *major;
    std::vector<std::string> arguments;
    int status;
    const char *line;      // on standard output, or standard error when it failed
    const char *key;       // the simulator's key to look at afterwards, if any
    const char *value;
};

void PrintTo(const BtCase &c, std::ostream *os) { *os << c.name; }

class SkribsysBluetooth : public SkribsysTool, public ::testing::WithParamInterface<BtCase> {};

TEST_P(SkribsysBluetooth, SpeaksTheModulesDialect)
{
    const BtCase &c = GetParam();
    ASSERT_EQ(simulator.control(std::string("set version-major=") + c.major).back(), "ok");
    ASSERT_EQ(simulator.control(std::string("set version-minor=") + c.minor).back(), "ok");
    std::vector<std::string> arguments{"bt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = on(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.line), std::string::npos) << run.out << run.err;
    if (c.key) {
        EXPECT_EQ(get(simulator, c.key), c.value);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Dialects, SkribsysBluetooth,
    ::testing::Values(
        BtCase{"BlueGigaName", "5", "72", {"name", "Room 12"}, 0, "name: Room 12", "bt-name", "Room 12"},
        BtCase{"BlueGigaAddress", "5", "72", {"address"}, 0, "address: 00:07:80:5a:1b:2c", nullptr, nullptr},
        BtCase{"BlueGigaNotDiscoverable", "5", "72", {"discoverable", "off"}, 0, "discoverable: off",
               "bt-discoverable", "off"},
        BtCase{"BlueGigaPin", "5", "72", {"pin", "4321"}, 0, "pin: set", "bt-pin", "4321"},
        BtCase{"Rn41Name", "3", "72", {"name"}, 0, "name: Skrib Receiver", nullptr, nullptr},
        BtCase{"Rn41NotConnectable", "3", "72", {"connectable", "off"}, 0, "connectable: off", "bt-connectable",
               "off"},
        BtCase{"Rn41Reboot", "3", "72", {"reboot"}, 0, "reboot: sent", "bt-reboots", "1"},
        BtCase{"Rn41HasNoAddress", "3", "72", {"address"}, 1, "skribsys: bt address: the Bluetooth module did not do it",
               nullptr, nullptr},
        BtCase{"LegacySecurity", "0", "50", {"security", "2"}, 0, "security mode: 2", nullptr, nullptr},
        BtCase{"LegacyDiscoverable", "0", "50", {"discoverable"}, 0, "discoverable: on", nullptr, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SkribsysTool, ACorruptFirmwareFileIsRefusedBeforeAnythingIsSent)
{
    const std::string file = testing::TempDir() + "corrupt.skfw";
    std::ofstream(file, std::ios::binary) << "SKFW and then not much";
    ASSERT_EQ(simulator.control("clear-log").back(), "ok");
    const ToolRun run = on({"firmware", "update", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "skribsys: firmware update: " + file + ": too short for a firmware file (22 bytes)\n");
    const std::vector<std::string> log = simulator.control("log");
    EXPECT_EQ(log.size(), 1u) << "nothing reached the receiver";
    std::remove(file.c_str());
}

TEST(SkribsysWithoutReceiver, ExitsWithTwoAndUsageWithSixtyFour)
{
    ToolRun run = skribsys({"--port", "/nonexistent/ttyS9", "version"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "skribsys: no receiver on /nonexistent/ttyS9\n");
    run = skribsys({"--port", "/nonexistent/ttyS9", "frobnicate"});
    EXPECT_EQ(run.status, 64);
    run = skribsys({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *command : {"version", "serial", "info", "power-down", "led", "spacing", "gain", "status",
                                "user-data", "calibration-tables", "heartbeat", "firmware info", "firmware update",
                                "bt name", "bt pin", "bt discoverable", "bt connectable", "bt security", "bt address",
                                "bt reboot"})
        EXPECT_NE(run.out.find(std::string("  ") + command), std::string::npos) << command;
}

} // namespace
