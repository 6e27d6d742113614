// The radio module behind serial pass-through, checked by a host that uses
// plain POSIX calls on the receiver's device path: each byte for the module
// one WriteToSerial command answered by its status, the module's answer
// gathered from pass-through packets (type 0x07) until the line is quiet.
#include "host_line.h"
#include "pty_receiver.h"
#include "receiver_model.h"

#include <gtest/gtest.h>

#include <functional>

using namespace skrib::sim;
using namespace skrib::sim::test;
using namespace std::chrono_literals;

namespace {

using module::Dialect;
using Clock = std::chrono::steady_clock;

// The host stops reading the module after this much silence.
constexpr auto kHostQuiet = 100ms;
// Long enough for any answer under the sanitizers.
constexpr auto kSilence = 300ms;

// Renders text for failure messages, quoted, with line endings spelled out and other control or
// non-ASCII bytes as "\x" plus their decimal value (std::to_string is decimal), so "\x1b" shows as
// "\x27". Without this, an answer that differs only in "\r" versus "\n" would print as two
// identical-looking strings.
std::string shown(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            out += "\\x" + std::to_string(static_cast<unsigned char>(c));
        else
            out += c;
    }
    return "\"" + out + "\"";
}

// Each test gets its own model, a receiver serving that model on a pseudo-terminal, and a host
// line opened on the receiver's device path.
class ModuleOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The receiver must be started first, because its device path is what the host opens next;
        // an ASSERT here stops the test before any exchange.
        ASSERT_TRUE(receiver.start(&error)) << error;
        ASSERT_TRUE(host.open(receiver.devicePath()));
    }

    void passThrough(bool on)
    {
        // Byte 2 of the command carries the on/off flag; the only reply accepted is the single
        // status packet "10 0d".
        Bytes command = packet("01 0d");
        command[2] = on ? 1 : 0;
        ASSERT_EQ(host.exchange({command}, 1), packets({"10 0d"}));
    }

    void useDialect(Dialect dialect)
    {
        // Sets the dialect in the model's state; tests call it before passThrough so every byte
        // they send is handled in that dialect.
        model.modify([&](ReceiverState &s) { s.module.dialect = dialect; });
    }

    // Pass-through packets to the module's bytes; anything else is noted.
    void take(const Bytes &p)
    {
        // Statuses and any other packet types land in `unexpected`, which the tests check is
        // empty.
        if (p[0] != 0x07) {
            unexpected.push_back(p);
            return;
        }
        // Byte 1 is the payload count, valid from 1 to 6; bytes past the payload must be zero. A
        // bad packet is noted, but up to six of its bytes are still kept so the answer stays
        // readable in the failure.
        const std::size_t count = p[1];
        if (count < 1 || count > 6 || std::any_of(p.begin() + 2 + std::min<std::size_t>(count, 6), p.end(), [](auto b) { return b; }))
            unexpected.push_back(p);
        moduleBytes.append(p.begin() + 2, p.begin() + 2 + std::min<std::size_t>(count, 6));
        packetSizes.push_back(count);
    }

    // Each byte one WriteToSerial; false when a status does not come.
    bool send(std::string_view text)
    {
        // The next byte is sent only after the previous byte's status, and module answers that
        // arrive while waiting go through take, so an answer that starts before the last status is
        // not lost.
        for (const char c : text) {
            Bytes command = packet("01 0e");
            command[2] = static_cast<std::uint8_t>(c);
            if (!host.send(command))
                return false;
            while (true) {
                // An empty result means nothing came within three seconds.
                const auto got = host.receive(1, 3000ms);
                if (got.empty())
                    return false;
                if (got[0] == packet("10 0e"))
                    break;
                take(got[0]);
            }
        }
        return true;
    }

    // The module's bytes from now until the line has been quiet for `quiet`.
    std::string answer(std::chrono::milliseconds quiet = kSilence)
    {
        // Bytes gathered during send are already in moduleBytes; this adds whatever follows until
        // `quiet` passes with no packet.
        while (true) {
            const auto got = host.receive(1, quiet);
            if (got.empty())
                break;
            take(got[0]);
        }
        // Clears moduleBytes so the next ask starts empty; packetSizes is left to grow across
        // asks.
        return std::exchange(moduleBytes, {});
    }

    std::string ask(std::string_view text)
    {
        // A text no module answer uses, so a missing status shows up plainly in the comparison.
        if (!send(text))
            return "(no status)";
        return answer();
    }

    ReceiverModel model;
    // Declared after `model` so the model exists before the receiver that refers to it is built.
    PtyReceiver receiver{model};
    HostLine host;
    // Module bytes taken from pass-through packets, held until answer hands them out.
    std::string moduleBytes;
    // The count byte of each pass-through packet, in arrival order, kept for the whole test.
    std::vector<std::size_t> packetSizes;
    std::vector<Bytes> unexpected;
};

// --- Each dialect's commands -----------------------------------------------------

struct ModuleCase {
    const char *name;
    Dialect dialect;
    std::function<void(BluetoothModuleState &)> before;  // may be empty
    // The characters sent to the module, each as its own WriteToSerial command.
    std::string sent;
    // The exact module bytes expected back; empty when the module stays silent.
    std::string answer;
    std::function<bool(const BluetoothModuleState &)> after;  // may be empty
    bool problem = false;  // the module did not understand
};

// Lets the test framework print a case by its name instead of dumping its fields, which include
// std::function members.
void PrintTo(const ModuleCase &c, std::ostream *out) { *out << c.name; }

class ModuleCommands : public ModuleOnPty, public ::testing::WithParamInterface<ModuleCase> {};

// The dialect and the `before` changes are applied before pass-through is turned on, so the module
// is already in that state when the first byte arrives.
TEST_P(ModuleCommands, AreAnsweredAndChangeTheModule)
{
    const ModuleCase &c = GetParam();
    useDialect(c.dialect);
    if (c.before)
        model.modify([&](ReceiverState &s) { c.before(s.module); });
    passThrough(true);
    EXPECT_EQ(shown(ask(c.sent)), shown(c.answer));
    EXPECT_TRUE(unexpected.empty()) << describe(unexpected);
    if (c.after) {
        EXPECT_TRUE(c.after(model.state().module));
    }
    // A case marked as a problem must leave exactly one problem in the model; every other case
    // must leave none.
    EXPECT_EQ(model.problems().size(), c.problem ? 1u : 0u);
}

using M = const BluetoothModuleState &;
using W = BluetoothModuleState &;

// The BlueGiga answer to "SET" in the default state, one "\r\n"-ended line per setting, with no
// AUTH line because no PIN is set.
const std::string kDefaultListing =
    "SET BT BDADDR 00:07:80:5a:1b:2c\r\n"
    "SET BT NAME Skrib Receiver\r\n"
    "SET BT CLASS 001f00\r\n"
    "SET BT IDENT BT:47 f000 4.1.0 Skrib receiver module\r\n"
    "SET BT LAP 9e8b33\r\n"
    "SET BT PAGEMODE 4 4000 1\r\n"
    "SET BT ROLE 0 f 7d00\r\n"
    "SET BT SNIFF 0 20 1 8\r\n"
    "SET BT POWER 3 3 3\r\n"
    "SET CONTROL BAUD 115200,8n1\r\n"
    "SET CONTROL CD 00 0\r\n"
    "SET CONTROL ECHO 7\r\n"
    "SET CONTROL ESCAPE 43 00 1\r\n";

// Successful BlueGiga settings are answered with nothing at all; rejected lines get "SYNTAX
// ERROR\r\n" and leave the setting as it was (page mode stays 4 in the out-of-range case).
INSTANTIATE_TEST_SUITE_P(
    BlueGiga, ModuleCommands,
    ::testing::Values(
        ModuleCase{"SetNameSilently", Dialect::BlueGiga, {}, "SET BT NAME Board 7\n", "",
                   [](M m) { return m.name == "Board 7"; }},
        ModuleCase{"CarriageReturnBeforeTheLineFeedIgnored", Dialect::BlueGiga, {}, "SET BT NAME Board 7\r\n", "",
                   [](M m) { return m.name == "Board 7"; }},
        ModuleCase{"PageModeFourDiscoverable", Dialect::BlueGiga, [](W m) { m.pageMode = 0; },
                   "SET BT PAGEMODE 4 4000 1\n", "",
                   [](M m) { return m.pageMode == 4 && m.discoverable && m.connectable; }},
        ModuleCase{"PageModeTwoHidden", Dialect::BlueGiga, {}, "SET BT PAGEMODE 2 4000 1\n", "",
                   [](M m) { return m.pageMode == 2 && !m.discoverable && m.connectable; }},
        ModuleCase{"PageModeOutOfRange", Dialect::BlueGiga, {}, "SET BT PAGEMODE 7 4000 1\n", "SYNTAX ERROR\r\n",
                   [](M m) { return m.pageMode == 4; }, true},
        ModuleCase{"AuthWithPin", Dialect::BlueGiga, {}, "SET BT AUTH * 4321\n", "",
                   [](M m) { return m.pin == "4321"; }},
        ModuleCase{"AuthAloneClearsThePin", Dialect::BlueGiga,
                   [](W m) {
                       // Both are set so the case can show that a bare AUTH clears the PIN and
                       // also sets the security mode to 0.
                       m.pin = "4321";
                       m.securityMode = 3;
                   },
                   "SET BT AUTH *\n", "", [](M m) { return m.pin.empty() && m.securityMode == 0; }},
        ModuleCase{"ListingWithoutPin", Dialect::BlueGiga, {}, "SET\n", kDefaultListing, {}},
        ModuleCase{"ListingWithPinPageModeAndAddress", Dialect::BlueGiga,
                   [](W m) {
                       // With a PIN, the listing gains an AUTH line right after CLASS, and the
                       // address is printed in lower-case hex separated by colons.
                       m.pin = "0000";
                       m.pageMode = 3;
                       m.address = {0xAA, 0xBB, 0xCC, 0x01, 0x02, 0x03};
                   },
                   "SET\n",
                   "SET BT BDADDR aa:bb:cc:01:02:03\r\n"
                   "SET BT NAME Skrib Receiver\r\n"
                   "SET BT CLASS 001f00\r\n"
                   "SET BT AUTH * 0000\r\n"
                   "SET BT IDENT BT:47 f000 4.1.0 Skrib receiver module\r\n"
                   "SET BT LAP 9e8b33\r\n"
                   "SET BT PAGEMODE 3 4000 1\r\n"
                   "SET BT ROLE 0 f 7d00\r\n"
                   "SET BT SNIFF 0 20 1 8\r\n"
                   "SET BT POWER 3 3 3\r\n"
                   "SET CONTROL BAUD 115200,8n1\r\n"
                   "SET CONTROL CD 00 0\r\n"
                   "SET CONTROL ECHO 7\r\n"
                   "SET CONTROL ESCAPE 43 00 1\r\n", {}},
        ModuleCase{"UnknownCommand", Dialect::BlueGiga, {}, "SET BT FROB 1\n", "SYNTAX ERROR\r\n", {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// RN41 settings are acknowledged with "AOK\r\n" and unknown commands with "?\r\n". The connectable
// switches still answer "ACK\r", and "R," reboots and leaves command mode as soon as its two
// characters arrive.
INSTANTIATE_TEST_SUITE_P(
    RN41, ModuleCommands,
    ::testing::Values(
        ModuleCase{"EnterCommandMode", Dialect::RN41, {}, "$$$\r", "CMD\r\n", [](M m) { return m.commandMode; }},
        ModuleCase{"EnterCommandModeWithoutReturn", Dialect::RN41, {}, "$$$", "CMD\r\n",
                   [](M m) { return m.commandMode; }},
        ModuleCase{"ExitCommandMode", Dialect::RN41, [](W m) { m.commandMode = true; }, "---\r", "END\r\n",
                   [](M m) { return !m.commandMode; }},
        ModuleCase{"SetName", Dialect::RN41, {}, "SN,Board 7\r", "AOK\r\n", [](M m) { return m.name == "Board 7"; }},
        ModuleCase{"GetName", Dialect::RN41, {}, "GN\r", "Skrib Receiver\r\n", {}},
        ModuleCase{"SetPin", Dialect::RN41, {}, "SP,1234\r", "AOK\r\n", [](M m) { return m.pin == "1234"; }},
        ModuleCase{"ConnectableOn", Dialect::RN41, [](W m) { m.connectable = false; }, "C0ON\r", "ACK\r",
                   [](M m) { return m.connectable; }},
        ModuleCase{"ConnectableOff", Dialect::RN41, {}, "C0OFF\r", "ACK\r", [](M m) { return !m.connectable; }},
        ModuleCase{"AskConnectableFiveBytesWhenOn", Dialect::RN41, {}, "?C0\r", "c0ON\r", {}},
        ModuleCase{"AskConnectableSixBytesWhenOff", Dialect::RN41, [](W m) { m.connectable = false; }, "?C0\r",
                   "c0OFF\r", {}},
        ModuleCase{"RebootOnTheFirstTwoCharacters", Dialect::RN41, [](W m) { m.commandMode = true; }, "R,", "",
                   [](M m) { return m.reboots == 1 && !m.commandMode; }},
        ModuleCase{"RebootWithItsArgument", Dialect::RN41, {}, "R,1\r", "", [](M m) { return m.reboots == 1; }},
        ModuleCase{"LineFeedsDropped", Dialect::RN41, {}, "\nGN\n\r", "Skrib Receiver\r\n", {}},
        ModuleCase{"LegacyCommandUnknown", Dialect::RN41, {}, "?D0\r", "?\r\n", {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// Legacy commands are acknowledged with "ACK\r" (a name change three times) and rejected with
// "ERR\r". Queries echo the command letter in lower case, followed by the value.
INSTANTIATE_TEST_SUITE_P(
    Legacy, ModuleCommands,
    ::testing::Values(
        ModuleCase{"Query", Dialect::Legacy, {}, "?\r", "ACK\r", {}},
        ModuleCase{"SetNameAcknowledgedThreeTimes", Dialect::Legacy, {}, "F0Board 7\r", "ACK\rACK\rACK\r",
                   [](M m) { return m.name == "Board 7"; }},
        ModuleCase{"GetName", Dialect::Legacy, {}, "?F0\r", "f0Skrib Receiver\r", {}},
        ModuleCase{"DiscoverableOn", Dialect::Legacy, [](W m) { m.discoverable = false; }, "D0ON\r", "ACK\r",
                   [](M m) { return m.discoverable; }},
        ModuleCase{"DiscoverableOff", Dialect::Legacy, {}, "D0OFF\r", "ACK\r", [](M m) { return !m.discoverable; }},
        ModuleCase{"AskDiscoverableOn", Dialect::Legacy, {}, "?D0\r", "d0ON\r", {}},
        ModuleCase{"AskDiscoverableOff", Dialect::Legacy, [](W m) { m.discoverable = false; }, "?D0\r", "d0OFF\r", {}},
        ModuleCase{"ConnectableOff", Dialect::Legacy, {}, "C0OFF\r", "ACK\r", [](M m) { return !m.connectable; }},
        ModuleCase{"AskConnectableOff", Dialect::Legacy, [](W m) { m.connectable = false; }, "?C0\r", "c0OFF\r", {}},
        ModuleCase{"SecurityL0", Dialect::Legacy, [](W m) { m.securityMode = 2; }, "L0\r", "ACK\r",
                   [](M m) { return m.securityMode == 0; }},
        ModuleCase{"SecurityL1", Dialect::Legacy, {}, "L1\r", "ACK\r", [](M m) { return m.securityMode == 1; }},
        ModuleCase{"SecurityL2", Dialect::Legacy, {}, "L2\r", "ACK\r", [](M m) { return m.securityMode == 2; }},
        ModuleCase{"SecurityL3Unknown", Dialect::Legacy, {}, "L3\r", "ERR\r", [](M m) { return m.securityMode == 0; },
                   true},
        ModuleCase{"AskSecurity", Dialect::Legacy, [](W m) { m.securityMode = 2; }, "?L\r", "l2\r", {}},
        ModuleCase{"SetPin", Dialect::Legacy, {}, "S41234\r", "ACK\r", [](M m) { return m.pin == "1234"; }},
        ModuleCase{"EnterCommandMode", Dialect::Legacy, {}, "$$$\r", "CMD\r\n", [](M m) { return m.commandMode; }},
        ModuleCase{"ExitCommandMode", Dialect::Legacy, [](W m) { m.commandMode = true; }, "---\r", "END\r\n",
                   [](M m) { return !m.commandMode; }},
        ModuleCase{"Reboot", Dialect::Legacy, {}, "R,", "", [](M m) { return m.reboots == 1; }},
        ModuleCase{"Rn41CommandUnknown", Dialect::Legacy, {}, "GN\r", "ERR\r", {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Which module a receiver carries ------------------------------------------------

struct DialectCase {
    // The firmware version that is set, and the dialect its module is expected to speak.
    std::uint8_t major, minor;
    Dialect dialect;
};

class ModuleDialects : public ModuleOnPty, public ::testing::WithParamInterface<DialectCase> {};

TEST_P(ModuleDialects, FollowTheFirmwareVersion)
{
    // Only the version is changed; the dialect is left for the receiver to choose from it.
    model.modify([](ReceiverState &s) {
        s.version.major = GetParam().major;
        s.version.minor = GetParam().minor;
    });
    passThrough(true);
    // "?\r": the legacy module's query; the others do not know it.
    const std::string expected = GetParam().dialect == Dialect::Legacy ? "ACK\r"
        : GetParam().dialect == Dialect::RN41                          ? "?\r\n"
                                                                       : "";
    EXPECT_EQ(shown(ask("?\r")), shown(expected));
    // A BlueGiga waits for its line feed.
    if (GetParam().dialect == Dialect::BlueGiga) {
        // This line feed ends the earlier "?\r" line, whose carriage return a BlueGiga ignores,
        // and the BlueGiga rejects that line.
        EXPECT_EQ(shown(ask("\n")), shown("SYNTAX ERROR\r\n"));
    }
}

// Pairs such as 51.0 and 51.5, or 72.3 and 72.9, share a major number but expect different
// dialects, so the minor number is checked too.
INSTANTIATE_TEST_SUITE_P(Versions, ModuleDialects,
                         ::testing::Values(DialectCase{72, 3, Dialect::RN41}, DialectCase{60, 4, Dialect::RN41},
                                           DialectCase{51, 0, Dialect::RN41}, DialectCase{51, 5, Dialect::BlueGiga},
                                           DialectCase{50, 5, Dialect::BlueGiga}, DialectCase{72, 9, Dialect::BlueGiga},
                                           DialectCase{50, 0, Dialect::Legacy}, DialectCase{45, 9, Dialect::Legacy},
                                           DialectCase{30, 0, Dialect::Legacy}),
                         [](const auto &info) {
                             // Test names allow only letters, digits and underscores, so 72.3
                             // becomes "Version72_3".
                             return "Version" + std::to_string(info.param.major) + "_"
                                 + std::to_string(info.param.minor);
                         });

// --- Pass-through itself --------------------------------------------------------------

TEST_F(ModuleOnPty, AnswerComesWithinTheHostsQuietTime)
{
    useDialect(Dialect::Legacy);
    passThrough(true);
    // "?" goes through send; the closing "\r" is sent by hand so the wait after its status can be
    // timed on its own.
    ASSERT_TRUE(send("?"));
    ASSERT_TRUE(host.send(packet("01 0e 0d")));
    EXPECT_EQ(host.receive(1, 3000ms), packets({"10 0e"}));
    // The host stops listening after this much silence.
    const auto answered = host.receive(1, kHostQuiet);
    ASSERT_EQ(answered.size(), 1u);
    // One packet with count 4 carrying the legacy query's four-byte "ACK\r".
    EXPECT_EQ(answered[0], packet("07 04 41 43 4b 0d"));
}

TEST_F(ModuleOnPty, AnswersComeBackOnlyInPassThrough)
{
    useDialect(Dialect::Legacy);
    // With pass-through off, the command is still carried out, but its answer does not come back
    // to the host.
    EXPECT_EQ(ask("D0OFF\r"), "");
    EXPECT_FALSE(model.state().module.discoverable);
    passThrough(true);
    EXPECT_EQ(ask("?D0\r"), "d0OFF\r");
    passThrough(false);
    EXPECT_EQ(ask("?\r"), "");
    // Each command line is logged without its ending, including the ones sent while pass-through
    // was off.
    EXPECT_EQ(model.state().module.commands, (std::vector<std::string>{"D0OFF", "?D0", "?"}));
    EXPECT_TRUE(model.problems().empty());
}

class PassThroughPacketSizes : public ModuleOnPty, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PassThroughPacketSizes, CarryLongAnswersInOrder)
{
    const std::size_t perPacket = GetParam();
    std::string name;
    // Printable characters from '!' (33) up to 'z' (122), so no carriage return in the name ends
    // the answer early.
    for (std::size_t i = 0; i < 300; ++i)
        name += char('!' + (i * 7) % 90);
    useDialect(Dialect::Legacy);
    model.modify([&](ReceiverState &s) {
        s.module.name = name;
        s.module.bytesPerPacket = perPacket;
    });
    passThrough(true);
    EXPECT_EQ(ask("?F0\r"), "f0" + name + "\r");
    EXPECT_TRUE(unexpected.empty()) << describe(unexpected);
    // The answer is "f0" + 300 characters + "\r" = 303 bytes: 303 packets at 1 byte each, 61 at 5
    // and 51 at 6, each time with 3 bytes in the last packet.
    ASSERT_EQ(packetSizes.size(), (303 + perPacket - 1) / perPacket);
    // Every packet except the last must be full.
    EXPECT_TRUE(std::all_of(packetSizes.begin(), packetSizes.end() - 1, [&](std::size_t n) { return n == perPacket; }));
}

// 6 is the largest count that take accepts.
INSTANTIATE_TEST_SUITE_P(BytesPerPacket, PassThroughPacketSizes, ::testing::Values(1u, 5u, 6u));

TEST_F(ModuleOnPty, UnaskedModuleBytesArriveInOrder)
{
    Bytes bytes(300);
    // The products wrap at 256 because they are stored as uint8_t.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 13 + 1);
    for (const Packet &p : model.passThroughPackets(bytes))
        receiver.sendUnsolicited(p);
    EXPECT_EQ(answer(), std::string(bytes.begin(), bytes.end()));
    // 300 bytes in 50 packets means the model filled each packet with 6 bytes.
    EXPECT_EQ(packetSizes.size(), 50u);
}

TEST_F(ModuleOnPty, CommandModeCanBeRequired)
{
    useDialect(Dialect::RN41);
    model.modify([](ReceiverState &s) { s.module.commandModeRequired = true; });
    passThrough(true);
    // Without "$$$", lines that would be commands go out over the radio: no answer, no reboot.
    EXPECT_EQ(ask("GN\r"), "");
    EXPECT_EQ(ask("R,1\r"), "");
    EXPECT_EQ(model.state().module.reboots, 0u);
    EXPECT_EQ(ask("$$$\r"), "CMD\r\n");
    EXPECT_EQ(ask("GN\r"), "Skrib Receiver\r\n");
    EXPECT_EQ(ask("---\r"), "END\r\n");
    EXPECT_EQ(ask("C0OFF\r"), "");
    // "C0OFF" came after "---", so it was not carried out either.
    EXPECT_TRUE(model.state().module.connectable);
    // "GN", "R,1" and "C0OFF" went over the radio.
    EXPECT_EQ(model.problems().size(), 3u);
}

TEST_F(ModuleOnPty, RebootHearsTheNextCommand)
{
    useDialect(Dialect::RN41);
    passThrough(true);
    EXPECT_EQ(ask("$$$\r"), "CMD\r\n");
    // A reboot ends command mode, which is why "$$$" has to be sent again before the next reboot.
    EXPECT_EQ(ask("R,"), "");
    EXPECT_EQ(ask("$$$\r"), "CMD\r\n");
    EXPECT_EQ(ask("R,1\r"), "");
    EXPECT_EQ(ask("GN\r"), "Skrib Receiver\r\n");
    const BluetoothModuleState state = model.state().module;
    EXPECT_EQ(state.reboots, 2u);
    // "R,1\r" is logged as "R,": the reboot acts on its first two characters, and the "1" and "\r"
    // after it are not taken as a command of their own.
    EXPECT_EQ(state.commands, (std::vector<std::string>{"$$$", "R,", "$$$", "R,", "GN"}));
    EXPECT_TRUE(model.problems().empty());
}

// --- A misbehaving module -----------------------------------------------------------------

struct ModuleFaultCase {
    const char *name;
    // Text given to parseFault: "bt:kind" spoils the next module answer, while "bt.command:kind"
    // spoils only the answer to the named command.
    std::string fault;
    Dialect dialect;
    std::string sent;
    // The bytes expected from the one spoiled answer.
    std::string spoiled;
};

void PrintTo(const ModuleFaultCase &c, std::ostream *out) { *out << c.name; }

class ModuleFaults : public ModuleOnPty, public ::testing::WithParamInterface<ModuleFaultCase> {};

TEST_P(ModuleFaults, SpoilOneAnswer)
{
    const ModuleFaultCase &c = GetParam();
    useDialect(c.dialect);
    passThrough(true);
    // The unspoiled answer, taken first, to compare against after the fault.
    const std::string normal = ask(c.sent);
    const auto fault = parseFault(c.fault);
    ASSERT_TRUE(fault);
    model.injectFault(*fault);
    EXPECT_EQ(shown(ask(c.sent)), shown(c.spoiled));
    // The third ask must give the normal answer again, so a fault spoils only one answer.
    EXPECT_EQ(shown(ask(c.sent)), shown(normal)) << "a fault for once came twice";
}

// In the line-feed cases every "\r" in the answer becomes "\n". The fault on "?C0" leaves the
// answer to "?" untouched.
INSTANTIATE_TEST_SUITE_P(
    Faults, ModuleFaults,
    ::testing::Values(ModuleFaultCase{"LineFeedForReturn", "bt.?:lf", Dialect::Legacy, "?\r", "ACK\n"},
                      ModuleFaultCase{"LineFeedsInEveryEnd", "bt:lf", Dialect::RN41, "$$$\r", "CMD\n\n"},
                      ModuleFaultCase{"Silent", "bt:none", Dialect::RN41, "GN\r", ""},
                      ModuleFaultCase{"Garbled", "bt:garbled", Dialect::Legacy, "?\r", "\x1b\x19\x11\x57"},
                      ModuleFaultCase{"OnlyTheCommandNamed", "bt.?C0:none", Dialect::Legacy, "?\r", "ACK\r"},
                      ModuleFaultCase{"BlueGigaListing", "bt.SET:lf", Dialect::BlueGiga, "SET\n",
                                      [] {
                                          std::string listing = kDefaultListing;
                                          // The spoiled listing is the default one with each "\r"
                                          // turned into "\n".
                                          std::replace(listing.begin(), listing.end(), '\r', '\n');
                                          return listing;
                                      }()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModuleOnPty, LateModuleMissesTheHostsQuietTime)
{
    useDialect(Dialect::Legacy);
    passThrough(true);
    // The answer is held back 250 ms, well past the host's 100 ms quiet time.
    model.injectFault(*parseFault("bt:late=250"));
    ASSERT_TRUE(send("?\r"));
    const auto sent = Clock::now();
    // A host that gives up after kHostQuiet hears nothing at all.
    EXPECT_EQ(answer(kHostQuiet), "");
    // Waiting on, with kSilence, picks up the late answer, and the time since the last status
    // shows the delay really happened.
    EXPECT_EQ(answer(), "ACK\r");
    EXPECT_GE(Clock::now() - sent, 250ms);
}

} // namespace
