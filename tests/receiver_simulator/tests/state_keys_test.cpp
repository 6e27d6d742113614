// The receiver's state by name, as the program's --set option and its
// set/get control lines use it.
#include "receiver_model.h"
#include "state_keys.h"

#include <gtest/gtest.h>

#include <functional>

using namespace skrib::sim;

namespace {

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
        KeyCase{"flash-info", "1,2,3,4", "1,2,3,4", [](S s) { return s.flashInfo[2] == 3 && s.flashInfoShift == 4; }},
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
    ASSERT_TRUE(setStateValue(model, "restart-delay", "250", nullptr));
    EXPECT_EQ(model.restartDelay(), std::chrono::milliseconds(250));
    ASSERT_TRUE(setStateValue(model, "mute", "on", nullptr));
    EXPECT_TRUE(model.muted());
}

TEST(StateKeys, RefusalsSayWhy)
{
    const std::pair<const char *, const char *> refused[] = {
        {"nonsense", "1"}, {"copy", "3"},        {"copy", "one"},      {"serial", "zz"},
        {"gain", "1,2"},   {"memory.0x10000", "1"}, {"memory.1", "0x10000"}, {"heartbeats", "4"},
        {"mute", "maybe"}, {"calibration-tables", "1:2/3/4/5"},
        {"bt-dialect", "hc05"}, {"bt-address", "00:07:80:5a:1b"}, {"bt-address", "00:07:80:5a:1b:zz"},
        {"bt-page-mode", "5"}, {"bt-bytes-per-packet", "0"}, {"bt-bytes-per-packet", "7"}, {"bt-reboots", "1"},
    };
    for (const auto &[key, value] : refused) {
        ReceiverModel model;
        std::string error;
        EXPECT_FALSE(setStateValue(model, key, value, &error)) << key << "=" << value;
        EXPECT_FALSE(error.empty()) << key;
    }
    std::string error;
    EXPECT_FALSE(stateValue(ReceiverModel(), "nonsense", &error));
    EXPECT_EQ(error, "no key nonsense");
}

} // namespace
