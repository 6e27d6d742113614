// skribsys end to end against the receiver simulator program: every
// command's output, what it stored in the receiver, the three exit statuses
// (done, the receiver did not do it, no receiver), and a firmware update
// with its progress on a terminal and in plain lines, and cancelled.
#include "firmwareimage.h"
#include "flash_memory.h"
#include "simulator_process.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Paths of the two programs, set by the build.
const std::string kTool = SKRIBSYS_TOOL_PATH;
const std::string kSimulator = SKRIB_RECEIVER_SIM_PATH;

// The simulator answers a get with a key=value line and at least one more line; the value is what
// follows the first '=', and an answer of fewer than two lines gives an empty string.
std::string get(skrib::sim::SimulatorProcess &simulator, const std::string &key)
{
    const std::vector<std::string> lines = simulator.control("get " + key);
    return lines.size() >= 2 ? lines[0].substr(lines[0].find('=') + 1) : "";
}

// status stays -1 when the tool could not be started or did not exit normally.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Reads until end of file, which comes only once every write end of the pipe is closed.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    return text;
}

// In a child: becomes skribsys with the arguments.
[[noreturn]] void execTool(std::vector<std::string> &arguments)
{
    // argv[0] is the tool's path; arguments is taken by non-const reference because execv needs
    // non-const char pointers, and the list must end with nullptr.
    std::vector<char *> argv{const_cast<char *>(kTool.c_str())};
    for (std::string &a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kTool.c_str(), argv.data());
    // Reached only if execv failed; _exit leaves the child without running the parent's exit
    // handlers or flushing its copied stdio buffers.
    _exit(127);
}

ToolRun skribsys(std::vector<std::string> arguments)
{
    int out[2], err[2];
    // O_CLOEXEC keeps the pipes' own descriptors out of the tool; dup2's copies onto standard
    // output and error do not carry the flag, so those survive execv.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        execTool(arguments);
    }
    // The parent must close its write ends, or readAll would never see end of file.
    close(out[1]);
    close(err[1]);
    ToolRun run;
    run.out = readAll(out[0]);  // the tool ends; its pipes close
    run.err = readAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool killed by a signal reports -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// skribsys with its standard input, output and error on a terminal, and
// `typed` typed ahead: all it wrote there, and its exit status.
ToolRun skribsysOnTerminal(std::vector<std::string> arguments, const std::string &typed = "")
{
    // grantpt and unlockpt must both succeed before the slave side can be opened; O_NOCTTY keeps
    // the test process from taking the terminal as its own.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return {};
    const std::string slavePath = ptsname(master);
    const pid_t pid = fork();
    if (pid == 0) {
        // setsid makes the child a session leader with no controlling terminal, so opening the
        // slave gives it one, and the tool sees a terminal on all three streams.
        setsid();
        const int slave = open(slavePath.c_str(), O_RDWR);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        execTool(arguments);
    }
    // Typed text is written before reading starts; it waits in the terminal's input until the tool
    // reads it, so "y\n" answers a question asked later.
    if (!typed.empty() && write(master, typed.data(), typed.size()) != ssize_t(typed.size()))
        ADD_FAILURE() << "could not type " << typed;
    ToolRun run;
    char buffer[4096];
    for (;;) {  // EIO once the tool has ended and the terminal has no one left on it
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            run.out.append(buffer, std::size_t(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The simulator is started with the given arguments; its first line of output is the device path
// the tool is pointed at.
class SkribsysTool : public ::testing::Test {
protected:
    explicit SkribsysTool(std::vector<std::string> simulatorArguments = {}) : simulator(kSimulator, simulatorArguments) {}

    // Every command is run against this fixture's simulator through --port.
    ToolRun on(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--port", path});
        return skribsys(std::move(arguments));
    }

    skrib::sim::SimulatorProcess simulator;
    // Declared after simulator so that it is initialised once the simulator is running; an empty
    // path means the simulator printed nothing.
    const std::string path = simulator.readLine().value_or("");  // its first line
};

struct ToolCase {
    const char *name;
    std::vector<std::string> arguments;
    std::vector<const char *> lines;  // each in the output, whole
};

void PrintTo(const ToolCase &c, std::ostream *os) { *os << c.name; }

class SkribsysCommand : public SkribsysTool, public ::testing::WithParamInterface<ToolCase> {};

// A leading newline lets the output's first line match too, and the newlines on both sides make
// each expected line match only whole: "led mode: 3" does not match "led mode: 30".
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
        ToolCase{"Serial", {"serial"}, {"serial: SIM-2650-000001"}},
        ToolCase{"Info",
                 {"info"},
                 {"hardware version: 1", "mcu version: 45", "capability level: 45", "power-down mode available: yes",
                  "pen battery low: no", "battery high: 3", "model and usb status: 0", "temperature: 0"}},
        ToolCase{"PowerDownRead",
                 {"power-down"},
                 {"power-down mode: off", "meaning: the receiver switches itself off after an idle while",
                  "power-down code: 0xa0"}},
        ToolCase{"PowerDownOn",
                 {"power-down", "on"},
                 {"power-down mode: on", "meaning: the receiver never switches itself off"}},
        ToolCase{"Led", {"led", "3"}, {"led mode: 3"}},
        ToolCase{"Spacing", {"spacing"}, {"spacing: 1200"}},
        ToolCase{"GainRead", {"gain"}, {"gain control: on", "first: 12", "second: 34"}},
        ToolCase{"GainSet", {"gain", "0", "7", "8"}, {"gain control: off", "first: 7", "second: 8"}},
        ToolCase{"Status", {"status"}, {"answered command: 0x01", "receiver error: 0", "meaning: none"}},
        ToolCase{"CalibrationTablesNone", {"calibration-tables"}, {"tables: 0"}},
        ToolCase{"Heartbeat", {"heartbeat"}, {"heartbeat: answered"}}),
    [](const auto &info) { return std::string(info.param.name); });

// A serial number is text; one that is not is shown byte for byte.
TEST_F(SkribsysTool, ASerialNumberThatIsNoTextIsShownInHexadecimal)
{
    // 4 + 52 = 56 hexadecimal digits, 28 bytes, starting with 01 and 02, which are no text, so the
    // tool prints the hexadecimal unchanged.
    const std::string bytes = "0102" + std::string(52, '0');
    ASSERT_EQ(simulator.control("set serial=" + bytes).back(), "ok");
    const ToolRun run = on({"serial"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "serial: " + bytes + "\n");
}

TEST_F(SkribsysTool, SetsWhatItSaysItSet)
{
    EXPECT_EQ(on({"power-down", "on"}).status, 0);
    EXPECT_EQ(get(simulator, "power-down"), "on");
    // The tool accepts hexadecimal input: 0x1234 is 4660, which the simulator reports in decimal.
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
    // The simulator starts with the five bytes "notes" as user data.
    EXPECT_NE(run.out.find("read: 5"), std::string::npos);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes");

    // 27 characters; the simulator reports the stored data as hexadecimal pairs, one per byte.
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
    // Each control line must be answered ok, or the case is not set up as meant.
    for (const std::string &line : GetParam().control)
        ASSERT_EQ(simulator.control(line).back(), "ok") << line;
    const ToolRun run = on(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status);
    std::string expected = std::string(GetParam().error) + "\n";
    // The device path is only known at run time, so PATH in an expected line stands for it.
    if (const auto at = expected.find("PATH"); at != std::string::npos)
        expected.replace(at, 4, path);
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(run.out, "");
}

// Status 1 where the receiver did not do it, 2 where no receiver answered.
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
    // The tool picks the module's dialect from the firmware version it reads, so both halves are
    // set before the run.
    ASSERT_EQ(simulator.control(std::string("set version-major=") + c.major).back(), "ok");
    ASSERT_EQ(simulator.control(std::string("set version-minor=") + c.minor).back(), "ok");
    std::vector<std::string> arguments{"bt"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = on(arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The expected line is looked for on standard output after success and on standard error after
    // failure.
    EXPECT_NE((c.status == 0 ? run.out : run.err).find(c.line), std::string::npos) << run.out << run.err;
    // The seconds the module takes are announced first.
    EXPECT_EQ(run.err.rfind("skribsys: bt " + c.arguments[0] + ": talking to the Bluetooth module", 0), 0u) << run.err;
    // A null key means the case stores nothing to check.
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

// The file is refused before the receiver is talked to; the log, cleared first, then has only its
// closing line.
TEST_F(SkribsysTool, ACorruptFirmwareFileIsRefusedBeforeAnythingIsSent)
{
    const std::string file = testing::TempDir() + "corrupt.skfw";
    // "SKFW and then not much" is 22 characters, the count the error must name.
    std::ofstream(file, std::ios::binary) << "SKFW and then not much";
    ASSERT_EQ(simulator.control("clear-log").back(), "ok");
    const ToolRun run = on({"firmware", "update", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "skribsys: firmware update: " + file + ": too short for a firmware file (22 bytes)\n");
    const std::vector<std::string> log = simulator.control("log");
    EXPECT_EQ(log.size(), 1u) << "nothing reached the receiver";
    std::remove(file.c_str());
}

// 2 for no receiver, 64 for an unknown command, 0 for --help, whose text lists each command
// indented by two spaces.
TEST(SkribsysWithoutReceiver, ExitsWithTwoAndUsageWithSixtyFour)
{
    ToolRun run = skribsys({"--port", "/nonexistent/ttyS9", "version"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "skribsys: no receiver on /nonexistent/ttyS9\n");
    run = skribsys({"--port", "/nonexistent/ttyS9", "frobnicate"});
    EXPECT_EQ(run.status, 64);
    run = skribsys({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char *command : {"list", "version", "serial", "info", "power-down", "led", "spacing", "gain", "status",
                                "user-data", "calibration-tables", "heartbeat", "firmware info", "firmware update",
                                "bt name", "bt pin", "bt discoverable", "bt connectable", "bt security", "bt address",
                                "bt reboot"})
        EXPECT_NE(run.out.find(std::string("  ") + command), std::string::npos) << command;
}

// A receiver that restarts quickly, and a firmware file for it: firmware
// 7.24 on a receiver that runs 7.23.
class SkribsysFirmwareUpdate : public SkribsysTool {
protected:
    // kFileVersion 724 is printed as firmware 7.24.
    static constexpr std::size_t kCopySize = 6400;
    static constexpr std::uint16_t kFileVersion = 724;

    // The file is written before each test and removed after it; removing the other-family file
    // fails harmlessly where it was never written.
    SkribsysFirmwareUpdate() : SkribsysTool({"--restart-delay", "100"}) { write(file, skribsys::FirmwareFamily::Classic); }
    ~SkribsysFirmwareUpdate() override
    {
        std::remove(file.c_str());
        std::remove(otherFamilyFile.c_str());
    }

    // Writes a firmware file of the given family at path from the same boot code, copies, layouts
    // and header every time.
    void write(const std::string &path, skribsys::FirmwareFamily family)
    {
        // The simulated firmware states its version at the start of its header.
        std::array<unsigned char, 56> flashHeader{};
        // Every header byte is 'F' except the first two, which hold the version low byte first:
        // 724 is 0x02D4, so 0xD4 then 0x02.
        flashHeader.fill('F');
        flashHeader[0] = kFileVersion & 0xFF;
        flashHeader[1] = kFileVersion >> 8;
        const std::vector<unsigned char> bytes = skribsys::FirmwareImage::compose(
            family, skrib::sim::madeUpCode(256, 1), copy1, copy2, 0x4511, skrib::sim::flash::kDefaultLayoutId,
            skrib::sim::flash::kDefaultLayoutId, flashHeader, kFileVersion);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                     std::streamsize(bytes.size()));
    }
    // Eight lowercase hexadecimal digits, the form in which the simulator reports a copy's code
    // hash.
    static std::string hash(const std::vector<unsigned char> &code)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", skrib::sim::flashHash(code));
        return text;
    }
    // Both copies hold the file's code, would run, and copy 1 runs.
    void expectUpdated()
    {
        EXPECT_EQ(get(simulator, "copy1"), "valid");
        EXPECT_EQ(get(simulator, "copy2"), "valid");
        EXPECT_EQ(get(simulator, "copy1.code-hash"), hash(copy1));
        EXPECT_EQ(get(simulator, "copy2.code-hash"), hash(copy2));
        EXPECT_EQ(get(simulator, "copy"), "1");
    }
    // Nothing was written: the receiver runs its own firmware still.
    void expectUntouched()
    {
        // No flash writes, copy 1 still without the file's code, and the major version still 72.
        EXPECT_EQ(get(simulator, "flash-writes"), "0");
        EXPECT_NE(get(simulator, "copy1.code-hash"), hash(copy1));
        EXPECT_EQ(get(simulator, "version-major"), "72");
    }

    const std::vector<unsigned char> copy1 = skrib::sim::madeUpCode(kCopySize, 21);
    const std::vector<unsigned char> copy2 = skrib::sim::madeUpCode(kCopySize, 22);
    // The process id keeps test processes running at once from sharing a file.
    const std::string file = testing::TempDir() + "update-" + std::to_string(getpid()) + ".skfw";
    const std::string otherFamilyFile = testing::TempDir() + "update-second-" + std::to_string(getpid()) + ".skfw";
};

// What the file carries beside what the receiver runs, a warning, a line
// for each stage and tenth of the way, and the versions before and after.
TEST_F(SkribsysFirmwareUpdate, PlainLinesSayWhatWillHappenHowItGoesAndWhatHappened)
{
    // Without a terminal, --yes stands in for the answer to the question.
    const ToolRun run = on({"firmware", "update", file, "--yes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Captures the percent and the stage named in parentheses.
    const std::regex progress("progress: ([0-9]{1,3}) % \\(([a-z0-9 ]+)\\)");
    std::stringstream lines(run.out);
    std::vector<std::string> rest;
    std::vector<int> percents;
    std::set<std::string> stages;
    // Lines that are not progress are kept in order and compared whole below.
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, progress)) {
            rest.push_back(line);
            continue;
        }
        percents.push_back(std::stoi(match[1]));
        stages.insert(match[2]);
    }
    ASSERT_FALSE(percents.empty()) << run.out;
    // The percent may repeat but never goes back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.out;
    EXPECT_EQ(percents.back(), 100);
    EXPECT_EQ(stages, (std::set<std::string>{"restarting into copy 1", "restarting into copy 2", "writing copy 1",
                                             "writing copy 2"}))
        << run.out;
    EXPECT_EQ(rest, (std::vector<std::string>{"file family: classic", "file firmware: 7.24",
                                              "file boot code bytes: 256", "file copy 1 bytes: 6400",
                                              "file copy 2 bytes: 6400", "file layout: 0x107",
                                              "receiver family: classic", "receiver firmware: 7.23",
                                              "receiver running copy: 1", "Do not unplug the receiver until this ends.",
                                              "firmware: 7.24", "running copy: 1", "updated from 7.23 to 7.24"}))
        << run.out;
    expectUpdated();
}

// On a terminal: the question, one bar that only moves forward with the
// time left once measured, each stage named above it.
TEST_F(SkribsysFirmwareUpdate, OnATerminalItAsksAndDrawsOneBarThatOnlyMovesForward)
{
    // The typed "y\n" answers the question the tool asks on the terminal.
    const ToolRun run = skribsysOnTerminal({"--port", path, "firmware", "update", file}, "y\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Update the receiver's firmware from 7.23 to 7.24? [y/N] "), std::string::npos) << run.out;
    // Each drawing starts with a carriage return and so overwrites the last: # for the part done,
    // blanks for the rest, the percent, then measuring or the time left as two-digit minutes and
    // seconds.
    const std::regex bar("\r\\[#*\\s*\\] +([0-9]{1,3}) %  (measuring|[0-9]{2}:[0-9]{2} left)");
    std::vector<int> percents;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), bar); it != std::sregex_iterator(); ++it)
        percents.push_back(std::stoi((*it)[1]));
    ASSERT_FALSE(percents.empty()) << run.out;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.out;
    EXPECT_EQ(percents.back(), 100);
    // At least one drawing came after the measuring ended and showed a time left.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("[0-9]{2}:[0-9]{2} left"))) << run.out;
    for (const char *stage : {"\rwriting copy 2 ", "\rrestarting into copy 1 "})
        EXPECT_NE(run.out.find(stage), std::string::npos) << stage << " in " << run.out;
    EXPECT_EQ(run.out.find("step"), std::string::npos) << "stages in words, not numbers";
    EXPECT_EQ(run.out.find("progress:"), std::string::npos) << "no plain lines on a terminal";
    EXPECT_NE(run.out.find("updated from 7.23 to 7.24"), std::string::npos) << run.out;
    expectUpdated();
}

// Nothing is written without a yes, nor for a receiver of the other family.
TEST_F(SkribsysFirmwareUpdate, NothingIsWrittenWithoutAYesOrForTheOtherFamily)
{
    // The Orlix-family file for the third case.
    write(otherFamilyFile, skribsys::FirmwareFamily::Orlix);
    struct Case {
        const char *what;
        std::function<ToolRun()> run;
        const char *says;
    } cases[] = {
        {"no terminal, no --yes", [&] { return on({"firmware", "update", file}); },
         "skribsys: firmware update: nothing written: without a terminal to ask on, --yes says to go on"},
        {"no on the terminal", [&] { return skribsysOnTerminal({"--port", path, "firmware", "update", file}, "n\n"); },
         "skribsys: firmware update: nothing written"},
        {"the other family", [&] { return on({"firmware", "update", otherFamilyFile, "--yes"}); },
         "skribsys: firmware update: nothing written: the file is for second-family receivers, this receiver is of "
         "the classic family"},
    };
    // No case writes, so expectUntouched holds after each and the cases cannot disturb one
    // another.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = c.run();
        EXPECT_EQ(run.status, 1);
        // Standard error and output together, since on a terminal everything arrives in out.
        EXPECT_NE((run.err + run.out).find(c.says), std::string::npos) << run.err << run.out;
        expectUntouched();
    }
}

// What a file carries, without a receiver; the receiver's own is not asked.
TEST(SkribsysWithoutReceiver, FirmwareInspectShowsWhatAFileCarries)
{
    const std::string file = testing::TempDir() + "inspect-" + std::to_string(getpid()) + ".skfw";
    // An Orlix file with no boot code, copies of 1000 and 999 bytes, and version 731, printed as
    // 7.31.
    const auto bytes = skribsys::FirmwareImage::compose(skribsys::FirmwareFamily::Orlix, {}, std::vector<unsigned char>(1000, 1),
                                                        std::vector<unsigned char>(999, 2), 0, 0x0107, 0x0107, {}, 731);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // The port does not exist, so only a command that never opens it can succeed.
    ToolRun run = skribsys({"--port", "/nonexistent/ttyS9", "firmware", "inspect", file});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "file family: second\nfile firmware: 7.31\nfile boot code bytes: 0\nfile copy 1 bytes: 1000\n"
                       "file copy 2 bytes: 999\nfile layout: 0x107\n");
    run = skribsys({"--json", "firmware", "inspect", file});
    EXPECT_NE(run.out.find("\"file_firmware\": \"7.31\""), std::string::npos) << run.out;
    run = skribsys({"firmware", "inspect", "/nonexistent/receiver.skfw"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("skribsys: firmware inspect: /nonexistent/receiver.skfw cannot be read"), std::string::npos)
        << run.err;
    std::remove(file.c_str());
}

TEST_F(SkribsysFirmwareUpdate, CtrlCCancelsCleanlyAndTheReceiverStillRuns)
{
    // Standard error with the output, through a shell that becomes the tool.
    skrib::sim::SimulatorProcess tool("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", kTool, "--port", path,
                                                  "firmware", "update", file, "--yes"});
    std::vector<std::string> lines;
    // Reads until the last line is progress below 100 %: the update is under way and not yet over,
    // which is when the interrupt is sent.
    while (lines.empty() || !lines.back().starts_with("progress: ") || lines.back().starts_with("progress: 100 %")) {
        const auto line = tool.readLine(std::chrono::seconds(30));
        ASSERT_TRUE(line) << "the update did not start";
        lines.push_back(*line);
    }
    tool.signal(SIGINT);
    // Everything the tool says until it ends, its last line being the cancellation.
    while (const auto line = tool.readLine(std::chrono::seconds(30)))
        lines.push_back(*line);
    EXPECT_EQ(tool.exitStatus(std::chrono::seconds(10)), 1);
    EXPECT_EQ(lines.back(), "skribsys: firmware update: cancelled (error 19)");
    // Interrupted mid-update, the receiver must still run a copy, and that copy must be valid.
    EXPECT_NE(get(simulator, "copy").substr(0, 1), "0") << "the receiver runs a copy";
    const std::string running = get(simulator, "copy");
    EXPECT_EQ(get(simulator, "copy" + running), "valid");
    // And the same update completes afterwards.
    const ToolRun again = on({"firmware", "update", file, "--yes"});
    EXPECT_EQ(again.status, 0) << again.err;
    expectUpdated();
}

// The library's traces are kept off the terminal, but not the tool's own
// crash: a sanitizer's report reaches standard error.
TEST_F(SkribsysFirmwareUpdate, ACrashReportReachesStandardError)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Without a sanitizer the signal would end the tool with no report to look for.
    GTEST_SKIP() << "a crash report needs a sanitizer build";
#endif
    skrib::sim::SimulatorProcess tool("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", kTool, "--port", path,
                                                  "firmware", "update", file, "--yes"});
    const auto first = tool.readLine(std::chrono::seconds(30));
    ASSERT_TRUE(first) << "the update did not start";
    // Sent once the update has begun, while the tool is busy with the receiver.
    tool.signal(SIGSEGV);
    std::string output;
    while (const auto line = tool.readLine(std::chrono::seconds(30)))
        output += *line + "\n";
    (void)tool.exitStatus(std::chrono::seconds(10));  // a signal or the sanitizer's status, as its options say
    EXPECT_TRUE(std::regex_search(output, std::regex("(Address|Thread)Sanitizer.*SEGV"))) << output;
}

// The running copy's flash is read from the other copy, through two
// restarts: only when asked, and said before.
TEST_F(SkribsysTool, FirmwareInfoRestartsTheReceiverOnlyWhenAskedAndSaysSo)
{
    // Without --yes copy 1's flash is left unread and the receiver is not restarted; with it, the
    // receiver restarts twice and stderr announces it.
    const struct {
        std::vector<std::string> arguments;
        const char *out, *err, *restarts;
    } cases[] = {
        {{"firmware", "info"},
         "firmware: 7.23\nrunning copy: 1\n"
         "copy 1 flash: not read: the receiver would restart twice for it (firmware info --yes)\n"
         "copy 2 address: 0x20000\ncopy 2 layout: 0x41c0\ncopy 2 size: 65536\n",
         "", "0"},
        {{"firmware", "info", "--yes"},
         "firmware: 7.23\nrunning copy: 1\ncopy 1 address: 0x8000\ncopy 1 layout: 0x41c0\ncopy 1 size: 65536\n"
         "copy 2 address: 0x20000\ncopy 2 layout: 0x41c0\ncopy 2 size: 65536\n",
         "skribsys: firmware info: the receiver restarts twice to read copy 1's flash\n", "2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const std::string before = get(simulator, "restarts");
        const ToolRun run = on(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // The simulator's restart counter before and after each run gives the restarts the run
        // caused.
        EXPECT_EQ(std::stoi(get(simulator, "restarts")) - std::stoi(before), std::stoi(c.restarts));
    }
}

// Every reading command with --json: one object, parsed, with its keys.
TEST_F(SkribsysTool, ReadingCommandsInJson)
{
    // QJsonValue compares type as well as value, so a number where a string is due, or the
    // reverse, fails.
    const struct {
        std::vector<std::string> arguments;
        std::map<QString, QJsonValue> fields;
    } cases[] = {
        {{"version"}, {{"firmware", "7.23"}, {"running_copy", 1}, {"family", "classic"}}},
        {{"serial"}, {{"serial", "SIM-2650-000001"}}},
        {{"info"}, {{"hardware_version", 1}, {"capability_level", 45}, {"pen_battery_low", false},
                    {"power_down_mode_available", true}}},
        {{"power-down"}, {{"power_down_mode", "off"}, {"power_down_code", 0xA0}}},
        {{"status"}, {{"answered_command", 1}, {"receiver_error", 0}}},
        {{"spacing"}, {{"spacing", 1200}}},
        {{"firmware", "info"}, {{"firmware", "7.23"}, {"copy_2_size", 65536}}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> arguments{"--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments.front());
        const ToolRun run = on(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        QJsonParseError error{};
        const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out;
        ASSERT_TRUE(json.isObject()) << run.out;
        for (const auto &[key, value] : c.fields)
            EXPECT_EQ(json.object().value(key), value) << key.toStdString() << " in " << run.out;
    }
    // A failure is an object too.
    const ToolRun run = skribsys({"--json", "--port", "/nonexistent/ttyS9", "version"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object().value("error"),
              "no receiver on /nonexistent/ttyS9");
}

// The list names the line it was given, what answers on it, and a line
// where nothing answers.
TEST_F(SkribsysTool, ListsWhatAnswers)
{
    // The master is held open so the slave exists, but nothing ever answers on it; it is closed at
    // the end.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // Each call returns 0 or -1, so the bitwise or is 0 only when both succeeded.
    ASSERT_EQ(grantpt(master) | unlockpt(master), 0);
    const std::string quiet = ptsname(master);  // a line nobody answers on

    ToolRun run = skribsys({"list", path, quiet});
    EXPECT_NE(run.out.find("serial " + path + ": classic family, firmware 7.23: ready\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("serial " + quiet + ": silent; no receiver answers on it\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.status, 0);

    run = skribsys({"--json", "list", path});
    // The list may name other lines, so the entry whose node is this simulator's path is picked
    // out.
    const QJsonArray receivers = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object()["receivers"].toArray();
    QJsonObject line;
    for (const QJsonValue &r : receivers)
        if (r["node"] == QString::fromStdString(path))
            line = r.toObject();
    EXPECT_EQ(line["state"], "ready") << run.out;
    EXPECT_EQ(line["family"], "classic");
    EXPECT_EQ(line["firmware"], "7.23");
    close(master);
}

// A node this account may not open is named with the remedy, never "no
// receiver". Needs root, to run the tool as another account.
TEST_F(SkribsysTool, ANodeThatMayNotBeOpenedIsSaidSo)
{
    // Only root may switch the child to another account.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the tool as another account";
    const auto asNobody = [](std::vector<std::string> arguments) {
        int err[2];
        EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(err[1], STDERR_FILENO);
            // Both streams go into one pipe, so run.out holds all the tool wrote.
            dup2(err[1], STDOUT_FILENO);
            // The groups go first and the user id last, since after setuid the process could no
            // longer change its groups; 126 tells a failed switch apart from 127, a failed exec.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(126);
            execTool(arguments);
        }
        close(err[1]);
        ToolRun run;
        run.out = readAll(err[0]);
        close(err[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    };
    const std::string terminal = simulator.control("terminal").front();  // /dev/pts/N, root's, mode 620
    ToolRun run = asNobody({"--port", terminal, "version"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("permission denied on " + terminal + ": "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("no receiver"), std::string::npos) << run.out;
    run = asNobody({"list", terminal});
    EXPECT_NE(run.out.find("serial " + terminal + ": unusable; permission denied on " + terminal), std::string::npos)
        << run.out;
}

// A second-family receiver on a serial line is found; what only the classic
// receivers have is refused in words.
TEST(SkribsysSecondFamily, IsFoundOnASerialLine)
{
    skrib::sim::SimulatorProcess simulator(kSimulator, {"--family", "orlix"});
    const std::string path = simulator.readLine().value_or("");
    ASSERT_FALSE(path.empty());
    ToolRun run = skribsys({"--port", path, "version"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("family: second\n"), std::string::npos) << run.out;
    run = skribsys({"--port", path, "serial"});
    EXPECT_EQ(run.status, 0) << run.err;
    run = skribsys({"--port", path, "info"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "skribsys: info: a command of the classic receivers; this one is of the second family\n");
}

// The paired Bluetooth receivers, as BlueZ (a stand-in on a bus of the
// test's own) knows them: receivers' names only, and paired ones only.
TEST(SkribsysList, NamesThePairedBluetoothReceivers)
{
    char folder[] = "/tmp/skribsys-bluez-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    int input[2], output[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC) | pipe2(output, O_CLOEXEC), 0);
    const pid_t bluez = fork();
    if (bluez == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        // A receiver-named device that is paired, a paired headset and an unpaired receiver-named
        // device: only the first may be listed.
        execl("/usr/bin/python3", "python3", SKRIB_BLUEZ_DEVICES_SCRIPT, folder, "00:11:22:33:44:55=FireFly-7A21=paired",
              "00:11:22:33:44:66=Headset=paired", "00:11:22:33:44:77=FireFly-0001", nullptr);
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    std::string ready;
    // One byte at a time, so the read stops exactly at the end of the first line.
    for (char c; read(output[0], &c, 1) == 1 && c != '\n';)
        ready += c;
    ASSERT_EQ(ready.rfind("address ", 0), 0u) << ready;
    // The line reads "address <bus>"; substr(8) drops the prefix, and the tool inherits the
    // variable.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ready.substr(8).c_str(), 1);

    const ToolRun run = skribsys({"list"});
    EXPECT_NE(run.out.find("bluetooth 00:11:22:33:44:55: FireFly-7A21: paired\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Headset"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FireFly-0001"), std::string::npos) << run.out;
    EXPECT_EQ(run.status, 0);

    // A path in the folder that nothing listens on, so the system bus cannot be reached.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + std::string(folder) + "/nothing").c_str(), 1);
    const ToolRun without = skribsys({"--json", "list"});
    const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(without.out)).object();
    EXPECT_TRUE(json["bluetooth"].toString().startsWith("not listed: the system bus cannot be reached")) << without.out;
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");

    close(input[1]);  // the stand-in ends with its input
    int status = 0;
    // Waited for once its input is closed, before its folder is removed.
    waitpid(bluez, &status, 0);
    close(output[0]);
    std::filesystem::remove_all(folder);
}

} // namespace
