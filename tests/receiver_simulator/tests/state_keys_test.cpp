// The receiver's state by name, as the program's --set option and its
// set/get control lines use it.
#include "receiver_model.h"
#include "state_keys.h"

#include <gtest/gtest.h>

#include <functional>

using namespace skrib::sim;

namespace {

// `value` goes to set, and `readBack` is the text get must return, which may be in a normalized
// form. `stored` checks the ReceiverState directly, apart from either text form.
struct KeyCase {
    const char *key;
    const char *value;
    const char *readBack;
    std::function<bool(const ReceiverState &)> stored;
};

void PrintTo(const KeyCase &c, std::ostream *out) { *out << c.key << "=" << c.value; }

class StateKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(StateKeys, SetStoresAndGetReadsBack)
{
    ReceiverModel model;
    std::string error;
    // The error text is filled in only when set fails, and it is printed with the failed
    // assertion.
    ASSERT_TRUE(setStateValue(model, GetParam().key, GetParam().value, &error)) << error;
    EXPECT_EQ(stateValue(model, GetParam().key, &error), GetParam().readBack);
    EXPECT_TRUE(GetParam().stored(model.state()));
}

using S = const ReceiverState &;
INSTANTIATE_TEST_SUITE_P(
    Keys, StateKeys,
    ::testing::Values(
        KeyCase{"version-major", "0x33", "51", [](S s) { return s.version.major == 51; }},
        KeyCase{"copy", "2", "2", [](S s) { return s.version.copyByte() == 0x21; }},
        KeyCase{"version-extension", "deadbeef", "de ad be ef",
                [](S s) { return s.version.hasExtension && s.version.extension[3] == 0xEF; }},
        KeyCase{"version-extension", "none", "none", [](S s) { return !s.version.hasExtension; }},
        KeyCase{"serial", "41 42", "41 42 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                [](S s) { return s.serialNumber[0] == 'A' && s.serialNumber[2] == 0; }},
        KeyCase{"capability", "41", "41", [](S s) { return s.deviceInfo[1] == 41; }},
        KeyCase{"power-down", "on", "on", [](S s) { return s.powerDownMode == 0xA1; }},
        KeyCase{"power-down", "0x33", "51", [](S s) { return s.powerDownMode == 0x33; }},
        KeyCase{"gain", "0,7,8", "0,7,8", [](S s) { return !s.gain.on && s.gain.second == 8; }},
        KeyCase{"memory.0x10", "0xBEEF", "48879", [](S s) { return s.memory[0x10] == 0xBEEF; }},
        KeyCase{"user-data", "", "", [](S s) { return s.userData.empty(); }},
        KeyCase{"layout-id", "0x2345", "9029", [](S s) { return s.flash.layoutId == 0x2345; }},
        KeyCase{"flash-info-shift", "8", "8", [](S s) { return s.flash.infoShift == 8; }},
        KeyCase{"line-rate", "960", "960", [](S) { return true; }},
        KeyCase{"broken-copy-start", "other-copy", "other-copy",
                [](S s) { return s.brokenCopyStart == ReceiverState::BrokenCopyStart::OtherCopy; }},
        KeyCase{"host-commands", "0", "0", [](S s) { return s.hostCommands == 0; }},
        KeyCase{"board-info", "1,2,3,-4,5", "1,2,3,-4,5", [](S s) { return s.boardInfo[3] == -4; }},
        KeyCase{"calibration-tables", "", "", [](S s) { return s.calibrationTables.empty(); }},
        KeyCase{"bt-dialect", "bluegiga", "bluegiga", [](S s) { return s.module.dialect == module::Dialect::BlueGiga; }},
        // Firmware 7.23 carries an RN41.
        KeyCase{"bt-dialect", "auto", "rn41", [](S s) { return !s.module.dialect; }},
        KeyCase{"bt-name", "Board 7", "Board 7", [](S s) { return s.module.name == "Board 7"; }},
        KeyCase{"bt-pin", "", "", [](S s) { return s.module.pin.empty(); }},
        KeyCase{"bt-discoverable", "off", "off", [](S s) { return !s.module.discoverable; }},
        KeyCase{"bt-address", "AA:bb:01:02:03:04", "aa:bb:01:02:03:04",
                [](S s) { return s.module.address == std::array<std::uint8_t, 6>{0xAA, 0xBB, 1, 2, 3, 4}; }},
        KeyCase{"bt-page-mode", "3", "3", [](S s) { return s.module.pageMode == 3; }},
        KeyCase{"bt-bytes-per-packet", "1", "1", [](S s) { return s.module.bytesPerPacket == 1; }},
        KeyCase{"pass-through", "1", "1", [](S s) { return s.serialPassthroughMode == 1; }}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(StateKeys, ModelSettingsHaveKeysToo)
{
    ReceiverModel model;
    // restart-delay and mute are settings of the model rather than of ReceiverState, yet they are
    // reached through the same keys.
    ASSERT_TRUE(setStateValue(model, "restart-delay", "250", nullptr));
    EXPECT_EQ(model.restartDelay(), std::chrono::milliseconds(250));
    ASSERT_TRUE(setStateValue(model, "mute", "on", nullptr));
    EXPECT_TRUE(model.muted());
}

TEST(StateKeys, FlashByName)
{
    ReceiverModel model;
    // "(none)" stands in when a key cannot be read.
    const auto get = [&](const char *key) { return stateValue(model, key, nullptr).value_or("(none)"); };
    // Running copy 1: about copy 2, base 0x20000 >> 6, layout 0x107, 64 KiB >> 6, shift 6.
    EXPECT_EQ(get("flash-info"), "2048,263,1024,6");
    EXPECT_EQ(get("copy1"), "valid");
    ASSERT_TRUE(setStateValue(model, "copy1", "erased", nullptr));
    // Erasing copy 1 makes it invalid, and its size then reads as 0.
    EXPECT_EQ(get("copy1"), "invalid: copy 1 is erased");
    EXPECT_EQ(get("copy1.size"), "0");
    ASSERT_TRUE(setStateValue(model, "copy2", "100,7", nullptr));
    EXPECT_EQ(get("copy2"), "valid");
    EXPECT_EQ(get("copy2.size"), "100");
    // The header carries the sums high byte first at bytes 60..63.
    const std::string header = get("copy2.header");
    const std::string sums = get("copy2.sums");
    EXPECT_EQ(header.substr(60 * 3, 5) + header.substr(62 * 3, 5), sums.substr(0, 2) + " " + sums.substr(2, 2)
                                                                        + sums.substr(5, 2) + " " + sums.substr(7, 2));
    // Bytes 56 to 59 hold 0x20000 low byte first.
    EXPECT_EQ(header.substr(56 * 3, 11), "00 00 02 00") << "copy 2's base, LE32";
    ASSERT_TRUE(setStateValue(model, "flash-writing", "armed", nullptr));
    EXPECT_TRUE(model.state().flash.sectorArmed);
    // 64 zero bytes as spaced hex text, which is the form get gives for a flash block.
    std::string zeros = "00";
    for (int i = 1; i < 64; ++i)
        zeros += " 00";
    EXPECT_EQ(get("flash.0x7F00"), zeros) << "the last-256 block starts out zero";
    // No value comes back for an address one byte past 0x7F00, nor for 0x50000.
    EXPECT_FALSE(stateValue(model, "flash.0x7F01", nullptr));
    EXPECT_FALSE(stateValue(model, "flash.0x50000", nullptr));
    EXPECT_EQ(get("boot-loader.size"), "1024");
    EXPECT_EQ(get("boot-loader.hash").size(), 8u);
}

TEST(StateKeys, RefusalsSayWhy)
{
    // Each pair is either a key that set refuses or a value it refuses for that key. The test
    // checks both the refusal and that a reason is given.
    const std::pair<const char *, const char *> refused[] = {
        {"nonsense", "1"}, {"copy", "3"},        {"copy", "one"},      {"serial", "zz"},
        {"gain", "1,2"},   {"memory.0x10000", "1"}, {"memory.1", "0x10000"}, {"heartbeats", "4"},
        {"mute", "maybe"}, {"calibration-tables", "1:2/3/4/5"},
        {"bt-dialect", "hc05"}, {"bt-address", "00:07:80:5a:1b"}, {"bt-address", "00:07:80:5a:1b:zz"},
        {"flash-info", "1,2,3,4"}, {"copy1", "x"}, {"copy1", "70000"}, {"copy2.size", "5"},
        {"copy1.header", "00 01"}, {"flash-writing", "half"}, {"broken-copy-start", "copy-1"}, {"flash.0", "00"}, {"boot-loader.hash", "0"},
        {"bt-page-mode", "5"}, {"bt-bytes-per-packet", "0"}, {"bt-bytes-per-packet", "7"}, {"bt-reboots", "1"},
    };
    for (const auto &[key, value] : refused) {
        // A fresh model for each pair, so that no earlier set can change what the next one sees.
        ReceiverModel model;
        std::string error;
        EXPECT_FALSE(setStateValue(model, key, value, &error)) << key << "=" << value;
        EXPECT_FALSE(error.empty()) << key;
    }
    std::string error;
    EXPECT_FALSE(stateValue(ReceiverModel(), "nonsense", &error));
    // The reason is the same text the program's control line shows after "error: ".
    EXPECT_EQ(error, "no key nonsense");
}

} // namespace
