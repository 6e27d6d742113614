#include "servicefixture.h"

#include <QSettings>

using namespace skrib;
using namespace skrib::test;

namespace {

class DriverSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { environment.applyToThisProcess(); }
    SuiteEnvironment environment;
};

TEST_F(DriverSettingsTest, FirstStartWritesScrapbookDefaults)
{
    {
        DriverSettings settings;
    }
    QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
    EXPECT_EQ(stored.value("kelosetting1").toInt(), 0);
    EXPECT_EQ(stored.value("kelosetting2").toInt(), 0);
    EXPECT_EQ(stored.value("kelosetting3").toInt(), 5);
    EXPECT_FALSE(stored.contains("kelosetting4"));
    EXPECT_TRUE(stored.value("settings_initialized").toBool());
}

TEST_F(DriverSettingsTest, LaterStartsKeepStoredValues)
{
    {
        DriverSettings settings;
        settings.setSetting(kSettingButton2, 3);
    }
    DriverSettings settings;
    EXPECT_EQ(settings.getSetting(kSettingButton2), 3);
    EXPECT_EQ(settings.getSetting(kSettingMarkerLaunch), -1);  // absent
}

TEST_F(DriverSettingsTest, StandaloneDefaultsMakeButton2MoveTheCursor)
{
    DriverSettings settings;
    settings.settings()->clear();
    settings.initDefaults(kSETUP_STANDALONE);
    EXPECT_EQ(settings.getSetting(kSettingButton2), SKRIB_STYLUS_MOVE_CURSOR);
}

// The interface reads the stylus and marker settings from whatever the file
// holds, including values of the wrong type written by hand.
struct StoredSettingsCase {
    const char *name;
    QVariantMap stored;
    int button1;
    int button2;
    bool markerLaunch;
};

class StoredSettingsTest : public ServiceFixture, public ::testing::WithParamInterface<StoredSettingsCase> {
protected:
    void SetUp() override
    {
        environment.applyToThisProcess();
        fakewbapi::reset();
        QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
        const QVariantMap &values = GetParam().stored;
        for (auto it = values.begin(); it != values.end(); ++it)
            stored.setValue(it.key(), it.value());
        stored.sync();
        startService();
    }
};

TEST_P(StoredSettingsTest, InterfaceReadsStylusAndMarkerSettings)
{
    EXPECT_EQ(interface->button1Setting(), GetParam().button1);
    EXPECT_EQ(interface->button2Setting(), GetParam().button2);
    EXPECT_EQ(interface->markerLaunch(), GetParam().markerLaunch);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StoredSettingsTest,
    ::testing::Values(
        StoredSettingsCase{"CleanAccount", {}, 0, 5, false},
        StoredSettingsCase{"InitializedButEmpty", {{"settings_initialized", true}}, 0, 1, false},
        StoredSettingsCase{"MarkerLaunchZero", {{"settings_initialized", true}, {"kelosetting4", 0}}, 0, 1, false},
        StoredSettingsCase{"MarkerLaunchTwo", {{"settings_initialized", true}, {"kelosetting4", 2}}, 0, 1, true},
        StoredSettingsCase{"Negative", {{"settings_initialized", true}, {"kelosetting2", -3}, {"kelosetting3", -1}},
                           0, 1, false},
        StoredSettingsCase{"WrongTypes",
                           {{"settings_initialized", true},
                            {"kelosetting2", "abc"},
                            {"kelosetting3", QStringList{"1", "2"}},
                            {"kelosetting4", "on"}},
                           0, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
