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
        KeyCase{"calibration-tables", "", "", [](S s) { return s.calibrationTables.empty(); }}),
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
