// The whiteboard API on the SDK, driven by synthesized recordings.
#include "collector.h"
#include "pty_receiver.h"
#include "receiver_model.h"
#include "recording_synth.h"
#include "stderr_capture.h"
#include "wbapi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vantor::test::StderrCapture;

namespace {

struct Message {
    long code;
    int subCommand;
    WBInfo info;
};

// The whiteboard API's callback carries no pointer of its caller's: what
// it reports goes to this one collector, emptied before each test.
vantor::test::Collector<Message> messages;

void callback(WBEvent, int subCommand, WBInfo info, long message)
{
    messages.add({message, subCommand, info});
}

bool waitForMessage(long code)
{
    return messages.waitForItem([code](const Message &m) { return m.code == code; }, 10s);
}

class WBApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("wbapi-" + std::to_string(::getpid()) + "-"
                                              + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        messages.clear();
    }
    void TearDown() override
    {
        ::unsetenv("SKRIB_WBAPI_PORT");
        ::unsetenv("SKRIB_WBAPI_RECORD");
        fs::remove_all(folder);
    }
    std::string synthesize(const char *description)
    {
        const auto synth = vantor::SynthesizeRecording(description);
        EXPECT_EQ(synth.error, "");
        const std::string path = (folder / "in.rec").string();
        EXPECT_TRUE(vantor::WriteRecording(path, synth.records));
        packets = synth.records.size();
        return path;
    }
    fs::path folder;
    std::size_t packets = 0;
};

TEST_F(WBApiTest, RecordingBecomesPenMessagesThenCommunicationLost)
{
    const std::string in = synthesize("form position\ndown 100 500\nline 140 500 10\nup\nbutton down\nbutton up\n");
    const std::string out = (folder / "out.rec").string();
    ::setenv("SKRIB_WBAPI_PORT", ("file:" + in).c_str(), 1);
    ::setenv("SKRIB_WBAPI_RECORD", out.c_str(), 1);

    char port[kWBPortNameSize] = "USB";
    int handle = -1;
    ASSERT_EQ(WBOpenPort(port, &handle, callback, 0), WB_OK);
    ASSERT_NE(handle, -1);
    WBHardwareInfo info;
    ASSERT_EQ(WBGetHardwareInfo(handle, &info), WB_OK);
    EXPECT_EQ(info.oemId, 16);
    EXPECT_STREQ(info.firmwareVersion, "6.00.0");
    ASSERT_TRUE(waitForMessage(WB_MSG_COMM_LOST));
    // A recording takes no commands: no receiver is there to answer them.
    EXPECT_EQ(WBSetLEDColorMode(handle, 0x11, 0x22, 0x33, 0x44, 1), WB_ERR_IO);
    EXPECT_EQ(WBClosePort(handle), WB_OK);
    EXPECT_EQ(WBClosePort(handle), WB_ERR_ALREADY_CLOSED);

    const std::vector<Message> seen = messages.items();
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen.front().code, WB_MSG_PEN_DOWN);
    EXPECT_EQ(seen.front().info.colour, 5 + 1);  // stylus, tip down
    EXPECT_EQ(seen.front().info.buttons, 1);
    EXPECT_NEAR(seen.front().info.x, 100, 1);
    std::vector<long> tail;
    for (std::size_t i = seen.size() - 4; i < seen.size(); ++i)
        tail.push_back(seen[i].code * 10 + seen[i].subCommand);
    EXPECT_EQ(tail, (std::vector<long>{WB_MSG_PEN_UP * 10, WB_MSG_SYSTEM5_BUTTON * 10 + 1, WB_MSG_SYSTEM5_BUTTON * 10,
                                       WB_MSG_COMM_LOST * 10}));
    // The packets were recorded as they came.
    EXPECT_EQ(fs::file_size(out), 16 * packets);
}

// Only a recording that played is used up: one that could not be opened
// yet (the service looks for it before it is written) plays once it is there.
TEST_F(WBApiTest, RecordingPlaysOnce)
{
    const std::string in = (folder / "in.rec").string();
    ::setenv("SKRIB_WBAPI_PORT", ("file:" + in).c_str(), 1);
    char port[kWBPortNameSize] = "USB";
    int handle = -1;
    StderrCapture quiet;
    EXPECT_EQ(WBOpenPort(port, &handle, callback, 0), WB_ERR_NO_DEVICE);
    quiet.stop();
    ASSERT_EQ(synthesize("down 0 500\nup\n"), in);
    ASSERT_EQ(WBOpenPort(port, &handle, callback, 0), WB_OK);
    ASSERT_TRUE(waitForMessage(WB_MSG_COMM_LOST));
    WBClosePort(handle);
    int again = -1;
    EXPECT_EQ(WBOpenPort(port, &again, callback, 0), WB_ERR_NO_DEVICE);
    EXPECT_EQ(again, -1);
}

// Where the recording should go, another user planted a link to a file of
// this user's, a file of their own, or a folder of theirs whose link leads
// into this user's folder; or the folder is missing. Each time:
// one line with the path and the reason, nothing written anywhere, and the
// pen goes on.
TEST_F(WBApiTest, RecordingThatCannotBeThisUsersIsRefusedAtOnce)
{
    const std::string in = synthesize("down 0 500\nline 100 500 20\nup\n");
    const fs::path precious = folder / "precious";
    std::ofstream(precious) << "keep me";
    const fs::path link = folder / "link.rec", foreign = folder / "foreign.rec";
    fs::create_symlink(precious, link);
    std::ofstream(foreign) << "theirs";
    const bool root = ::getuid() == 0;  // the planted files then belong to nobody, as another user's would
    if (root) {
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    struct Case {
        fs::path path;
        std::string reason;
    };
    // A FIFO with a reader on it (a writer would open it and block).
    const fs::path fifo = folder / "fifo.rec";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int fifoReader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoReader, 0);
    std::vector<Case> cases = {{link, "Too many levels of symbolic links"},
                               {folder / "missing" / "out.rec", "No such file or directory"},
                               {fifo, "it is a pipe"}};
    // Their folder, with a link in it to the folder that holds this user's
    // precious file under the recording's name.
    const fs::path theirs = folder / "theirs", mine = folder / "mine";
    fs::create_directory(theirs);
    fs::create_directory(mine);
    std::ofstream(mine / "out.rec") << "keep me";
    fs::create_directory_symlink(mine, theirs / "home");
    if (root) {
        cases.push_back({foreign, "it belongs to another user"});
        ASSERT_EQ(::lchown((theirs / "home").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        cases.push_back({theirs / "home" / "out.rec", "its folder " + theirs.string() + " belongs to another user"});
    }
    for (const Case &c : cases) {
        {
            messages.clear();
        }
        // A recording plays once: each case plays a copy of its own.
        const std::string play = in + "." + std::to_string(&c - cases.data());
        fs::copy_file(in, play);
        ::setenv("SKRIB_WBAPI_PORT", ("file:" + play).c_str(), 1);
        ::setenv("SKRIB_WBAPI_RECORD", c.path.c_str(), 1);
        char port[kWBPortNameSize] = "USB";
        int handle = -1;
        StderrCapture captured;
        ASSERT_EQ(WBOpenPort(port, &handle, callback, 0), WB_OK) << c.path;
        const bool lost = waitForMessage(WB_MSG_COMM_LOST);
        WBClosePort(handle);
        const std::string said = captured.take();
        EXPECT_TRUE(lost) << c.path;
        const std::string line = "cannot record to " + c.path.string() + ": " + c.reason + "; going on without recording";
        EXPECT_NE(said.find(line), std::string::npos) << said.substr(0, 300);
        EXPECT_EQ(said.find(line), said.rfind(line)) << "said more than once";
        const std::vector<Message> seen = messages.items();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front().code, WB_MSG_PEN_DOWN) << c.path;  // the pen went on
    }
    std::ifstream kept(precious);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(fs::file_size(foreign), 6u);
    EXPECT_EQ(fs::file_size(mine / "out.rec"), 7u);
    ::close(fifoReader);
}

TEST_F(WBApiTest, PortsThatCannotOpen)
{
    const fs::path plainFile = folder / "not-a-line";
    std::ofstream(plainFile) << "text";
    const fs::path fifo = folder / "fifo.rec";  // nobody writes to it: opening it blocks
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char *environment;  // null: the port name decides
        std::string portName;
        int result;
    };
    const Case cases[] = {
        {"usb", "USB", WB_ERR_NO_DEVICE},
        {"sideways", "USB", WB_ERR_BAD_ARGUMENT},
        {"bluetooth", "USB", WB_ERR_NO_DEVICE},
        {"file:/nonexistent.rec", "USB", WB_ERR_NO_DEVICE},
        {nullptr, "file:" + fifo.string(), WB_ERR_NO_DEVICE},  // only a regular file plays
        {nullptr, "file:/dev/zero", WB_ERR_NO_DEVICE},
        {nullptr, "usb", WB_ERR_NO_DEVICE},
        {nullptr, "Skrib", WB_ERR_BAD_ARGUMENT},
        {nullptr, "serial:", WB_ERR_BAD_ARGUMENT},
        {nullptr, "serial:/nonexistent/ttyS9", WB_ERR_NO_DEVICE},
        {nullptr, "serial:" + plainFile.string(), WB_ERR_NO_DEVICE},  // a file is no serial line
        {nullptr, "bluetooth:00:11:22:33:44:55", WB_ERR_NO_DEVICE},
        {"serial:/nonexistent/ttyS9", "file:" + plainFile.string(), WB_ERR_NO_DEVICE},  // the environment wins
    };
    for (const Case &c : cases) {
        if (c.environment)
            ::setenv("SKRIB_WBAPI_PORT", c.environment, 1);
        else
            ::unsetenv("SKRIB_WBAPI_PORT");
        char port[kWBPortNameSize] = {};
        c.portName.copy(port, sizeof port - 1);
        int handle = 5;
        StderrCapture quiet;
        EXPECT_EQ(WBOpenPort(port, &handle, callback, 0), c.result) << c.portName;
        quiet.stop();
        EXPECT_EQ(handle, -1) << c.portName;
    }
    WBHardwareInfo info;
    EXPECT_EQ(WBGetHardwareInfo(99, &info), WB_ERR_BAD_HANDLE);
    EXPECT_EQ(WBSetLEDColorMode(99, 0, 0, 0, 0, 0), WB_ERR_BAD_HANDLE);
}

// The receiver's side of a serial line: the master of a pseudo-terminal.
class ReceiverLine {
public:
    ReceiverLine()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = ::ptsname(master_);
    }
    ~ReceiverLine() { hangUp(); }
    const std::string &path() const { return path_; }
    int master() const { return master_; }
    void send(const unsigned char *bytes, std::size_t count) { ASSERT_EQ(::write(master_, bytes, count), ssize_t(count)); }
    void hangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// The packets reach the callback however the line cuts them; commands go
// out on the line; the line hanging up is a lost receiver.
TEST_F(WBApiTest, SerialLineCarriesThePenBothWays)
{
    const auto synth = vantor::SynthesizeRecording("form position\ndown 100 500\nline 140 500 10\nup\n");
    ASSERT_EQ(synth.error, "");
    std::vector<unsigned char> bytes;
    for (const vantor::PacketRecord &record : synth.records)
        bytes.insert(bytes.end(), std::begin(record.packet), std::end(record.packet));

    ReceiverLine line;
    ASSERT_FALSE(line.path().empty());
    ::unsetenv("SKRIB_WBAPI_PORT");
    char port[kWBPortNameSize] = {};
    std::snprintf(port, sizeof port, "%s%s", kWBPortSerialPrefix, line.path().c_str());
    int handle = -1;
    ASSERT_EQ(WBOpenPort(port, &handle, callback, 0), WB_OK);

    termios mode{};
    ASSERT_EQ(::tcgetattr(line.master(), &mode), 0);  // a pseudo-terminal's master shows its line's mode
    EXPECT_EQ(::cfgetispeed(&mode), speed_t(B9600));
    EXPECT_FALSE(mode.c_lflag & (ICANON | ECHO));
    EXPECT_FALSE(mode.c_iflag & (ICRNL | IXON));

    line.send(bytes.data(), 3);  // a packet in two pieces
    std::this_thread::sleep_for(20ms);
    line.send(bytes.data() + 3, bytes.size() - 3);
    ASSERT_TRUE(waitForMessage(WB_MSG_PEN_UP));
    const std::vector<Message> seen = messages.items();
    EXPECT_EQ(seen.front().code, WB_MSG_PEN_DOWN);
    EXPECT_NEAR(seen.front().info.x, 100, 1);
    EXPECT_NEAR(seen.back().info.x, 140, 1);

    // The command is done when the receiver has answered it.
    auto led = std::async(std::launch::async, [handle] { return WBSetLEDColorMode(handle, 0x11, 0x22, 0x33, 0x44, 1); });
    unsigned char command[vantor::kPacketSize] = {};
    std::size_t got = 0;
    while (got < sizeof command) {
        pollfd ready{line.master(), POLLIN, 0};
        ASSERT_EQ(::poll(&ready, 1, 10'000), 1);
        const ssize_t n = ::read(line.master(), command + got, sizeof command - got);
        ASSERT_GT(n, 0);
        got += std::size_t(n);
    }
    EXPECT_EQ(command[0], 0x01);
    EXPECT_EQ(command[2], 0x11);
    EXPECT_EQ(command[3], 1);
    const unsigned char answer[vantor::kPacketSize] = {0x10, command[1]};
    line.send(answer, sizeof answer);
    EXPECT_EQ(led.get(), WB_OK);

    line.hangUp();
    EXPECT_TRUE(waitForMessage(WB_MSG_COMM_LOST));
    EXPECT_EQ(WBClosePort(handle), WB_OK);
}

} // namespace

// A simulated receiver on a serial line that draws while it answers: its
// questions go over the port's own link, and the pen's messages are those
// of the same stroke without questions, none lost or changed.
class ReceiverOnTheLine : public WBApiTest {
protected:
    void SetUp() override
    {
        WBApiTest::SetUp();
        ::unsetenv("SKRIB_WBAPI_PORT");
        model.modify([](skrib::sim::ReceiverState &s) {
            s.deviceInfo = {0x02, 45, 0x01, 0x03, 0x01, 0x19};
            s.powerDownMode = skrib::sim::kPowerDownOff;
        });
        std::string error;
        ASSERT_TRUE(receiver.start(&error)) << error;
        char port[kWBPortNameSize] = {};
        std::snprintf(port, sizeof port, "%s%s", kWBPortSerialPrefix, receiver.devicePath().c_str());
        ASSERT_EQ(WBOpenPort(port, &handle, callback, 0), WB_OK);
    }
    void TearDown() override
    {
        if (handle != -1) {
            EXPECT_EQ(WBClosePort(handle), WB_OK);
        }
        receiver.stop();
        WBApiTest::TearDown();
    }
    // Sends the stroke's packets unasked, one every 5 ms (a 200 Hz pen), while
    // `meanwhile` runs; the pen messages it became.
    std::vector<Message> draw(const std::function<void()> &meanwhile)
    {
        messages.clear();
        const auto synth = vantor::SynthesizeRecording("form position\ndown 100 500\nline 900 700 3\nup\n");
        EXPECT_EQ(synth.error, "");
        std::thread pen([&] {
            auto next = std::chrono::steady_clock::now();
            for (const vantor::PacketRecord &record : synth.records) {
                receiver.sendUnsolicited(skrib::sim::Packet(std::begin(record.packet), std::end(record.packet)));
                next += 5ms;
                std::this_thread::sleep_until(next);
            }
        });
        meanwhile();
        pen.join();
        EXPECT_TRUE(waitForMessage(WB_MSG_PEN_UP));
        return messages.items();
    }

    skrib::sim::ReceiverModel model;
    skrib::sim::PtyReceiver receiver{model};
    int handle = -1;
};

TEST_F(ReceiverOnTheLine, AnswersWithItsOwnValuesWhileThePenDraws)
{
    const std::vector<Message> alone = draw([] {});
    ASSERT_GT(alone.size(), 100u);

    int exchanges = 0;
    const std::vector<Message> asked = draw([&] {
        for (int round = 0; round < 20; ++round) {
            WBDeviceInfo info{};
            ASSERT_EQ(WBGetDeviceInfo(handle, &info), WB_OK);
            EXPECT_EQ(info.hardwareVersion, 0x02);
            EXPECT_EQ(info.mcuVersion, 45);
            EXPECT_EQ(info.batteryLow, 0x01);
            EXPECT_EQ(info.modelAndUsbStatus, 0x01);
            EXPECT_EQ(info.temperature, 0x19);

            const int wanted = round % 2 ? WB_POWER_DOWN_NEVER : WB_POWER_DOWN_AFTER_IDLE;
            ASSERT_EQ(WBSetPowerDownMode(handle, wanted), WB_OK);
            int mode = 0;
            ASSERT_EQ(WBGetPowerDownMode(handle, &mode), WB_OK);
            EXPECT_EQ(mode, wanted);
            EXPECT_EQ(model.state().powerDownMode, wanted);

            std::int32_t diagnostics[4] = {-1, -1, -1, -1};
            ASSERT_EQ(WBGetDiagnostics(handle, diagnostics), WB_OK);
            EXPECT_GE(diagnostics[0], 0);

            WBHardwareInfo hardware{};
            ASSERT_EQ(WBGetHardwareInfo(handle, &hardware), WB_OK);
            EXPECT_STREQ(hardware.firmwareVersion, "7.23");
            exchanges += 5;
        }
    });
    EXPECT_GE(exchanges, 100);
    ASSERT_EQ(asked.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(asked[i].code, alone[i].code) << "message " << i;
        EXPECT_EQ(asked[i].info.x, alone[i].info.x) << "message " << i;
        EXPECT_EQ(asked[i].info.y, alone[i].info.y) << "message " << i;
    }
}

// Questions the receiver cannot answer say so, and a closed port answers none.
TEST_F(ReceiverOnTheLine, WhatItCannotAnswer)
{
    model.modify([](skrib::sim::ReceiverState &s) { s.deviceInfo[1] = 41; });  // no power-down mode
    int mode = 0;
    EXPECT_EQ(WBGetPowerDownMode(handle, &mode), WB_ERR_NOT_SUPPORTED);
    EXPECT_EQ(WBSetPowerDownMode(handle, WB_POWER_DOWN_NEVER), WB_ERR_NOT_SUPPORTED);
    EXPECT_EQ(WBSetPowerDownMode(handle, 1), WB_ERR_BAD_ARGUMENT);
    EXPECT_EQ(WBGetDeviceInfo(handle, nullptr), WB_ERR_BAD_ARGUMENT);

    model.modify([](skrib::sim::ReceiverState &s) { s.deviceInfo[1] = 45; });
    receiver.stop();  // the receiver goes: a question fails in its time-out
    WBDeviceInfo info{};
    EXPECT_EQ(WBGetDeviceInfo(handle, &info), WB_ERR_IO);
    EXPECT_EQ(WBClosePort(handle), WB_OK);
    EXPECT_EQ(WBGetDeviceInfo(handle, &info), WB_ERR_BAD_HANDLE);
    handle = -1;
}

// A recording takes no questions; what the SDK assumes of it stays.
TEST_F(WBApiTest, RecordingAnswersNoQuestions)
{
    const std::string path = synthesize("form position\ndown 100 500\nline 140 500 200\nup\n");
    char port[kWBPortNameSize] = {};
    std::snprintf(port, sizeof port, "%s%s", kWBPortFilePrefix, path.c_str());
    int handle = -1;
    ASSERT_EQ(WBOpenPort(port, &handle, callback, 0), WB_OK);
    WBDeviceInfo info{};
    EXPECT_EQ(WBGetDeviceInfo(handle, &info), WB_ERR_NOT_SUPPORTED);
    WBHardwareInfo hardware{};
    EXPECT_EQ(WBGetHardwareInfo(handle, &hardware), WB_OK);
    EXPECT_STREQ(hardware.firmwareVersion, "6.00.0");
    EXPECT_EQ(WBClosePort(handle), WB_OK);
}
