/*
 * Tests how DriverSettings fills, keeps and migrates the settings file, and how the running
 * service reads that file back through its interface. Each fixture's SetUp applies a
 * SuiteEnvironment to the process before any DriverSettings exists, so every instance in a test
 * shares the file that environment.driverSettingsFile() names and that the assertions open
 * directly with QSettings. Several tests build one DriverSettings, let it go out of scope, then
 * build another, so state passes between instances only through that file. The connection cases
 * plant a former store next to it and check what the store ends up holding.
 */
#include "servicefixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>

#include <sys/stat.h>

using namespace skrib;
using namespace skrib::test;

namespace {

class DriverSettingsTest : public ::testing::Test {
protected:
    // Runs before the test body, so even the first DriverSettings a test builds already works on
    // the environment's settings file.
    void SetUp() override { environment.applyToThisProcess(); }
    SuiteEnvironment environment;
};

TEST_F(DriverSettingsTest, FirstStartWritesScrapbookDefaults)
{
    {
        // The scope ends this instance before QSettings opens the file, so the checks see what was
        // left on disk rather than an object still alive.
        DriverSettings settings;
    }
    QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
    EXPECT_EQ(stored.value("kelosetting1").toInt(), 0);
    EXPECT_EQ(stored.value("kelosetting2").toInt(), 0);
    EXPECT_EQ(stored.value("kelosetting3").toInt(), 5);
    EXPECT_FALSE(stored.contains("kelosetting4"));
    // The flag is what stops later starts from writing defaults again: StoredSettingsTest's
    // InitializedButEmpty case, holding the flag and nothing else, reads button 2 as 1 instead of
    // the default 5.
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
    // getSetting gives -1 for a key the defaults never wrote, as the first test shows for
    // kelosetting4.
    EXPECT_EQ(settings.getSetting(kSettingMarkerLaunch), -1);  // absent
}

TEST_F(DriverSettingsTest, StandaloneDefaultsMakeButton2MoveTheCursor)
{
    DriverSettings settings;
    // Clearing first means initDefaults writes onto an empty store, so the value read comes from
    // the standalone defaults alone and not from those the constructor already wrote.
    settings.settings()->clear();
    settings.initDefaults(kSETUP_STANDALONE);
    EXPECT_EQ(settings.getSetting(kSettingButton2), SKRIB_STYLUS_MOVE_CURSOR);
}

// The connection chosen in the preferences lives in the store with the other
// settings. Earlier versions kept it in a file of their own: a readable one
// moves into the store once (the store's own choice wins), anything else
// there is neither read nor removed.
enum class Former { Absent, Settings, Junk, LinkToSettings, Fifo };
// expectedType of -1 means connectionChoice() must return no value; formerRemains says whether
// anything is still at the former path afterwards.
struct ConnectionChoiceCase {
    const char *name;
    Former former;
    bool storeHasChoice;
    int expectedType;  // -1: no choice
    QString expectedPath;
    bool formerRemains;
};

class ConnectionChoiceTest : public DriverSettingsTest,
                             public ::testing::WithParamInterface<ConnectionChoiceCase> {
protected:
    // Makes the former store's directory, then puts the chosen kind of entry at
    // formerConnectionStorePath(); Absent leaves the path empty.
    void plantFormer(Former former)
    {
        const QString path = DriverSettings::formerConnectionStorePath();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        // The FormerMovesIn case expects WB_CONNECTION_FOURTH and this path from the text, so
        // connectionType=4 is read as that type.
        const QByteArray settingsText = "[General]\nconnectionType=4\nconnectionPath=00:11:22:33:44:55\n";
        const auto write = [](const QString &file, const QByteArray &text) {
            QFile out(file);
            // Counts as written only if the open succeeds and every byte goes out.
            return out.open(QIODevice::WriteOnly) && out.write(text) == text.size();
        };
        switch (former) {
        case Former::Absent: break;
        case Former::Settings: ASSERT_TRUE(write(path, settingsText)); break;
        // The explicit length of 9 keeps the embedded zero bytes, which constructing from the bare
        // literal would cut off at the first zero.
        case Former::Junk: ASSERT_TRUE(write(path, QByteArray("\x7f""ELF\0\0junk", 9))); break;
        case Former::LinkToSettings:
            ASSERT_TRUE(write(environment.root() + "/elsewhere.conf", settingsText));
            // Valid settings text sits elsewhere and the former path is only a symbolic link to
            // it; the case expects no choice and the link left in place.
            ASSERT_TRUE(QFile::link(environment.root() + "/elsewhere.conf", path));
            break;
        // Opening a named pipe for reading waits for a writer, so this case checks that the read
        // of the former store returns anyway.
        case Former::Fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); break;
        }
    }
};

TEST_P(ConnectionChoiceTest, TheStoreHoldsTheChoiceAndTakesAReadableFormerOneOnce)
{
    const ConnectionChoiceCase &c = GetParam();
    // The choice is stored by an instance that is gone before the former entry is planted, so the
    // next instance meets both at once.
    if (c.storeHasChoice) {
        DriverSettings settings;
        settings.storeConnectionChoice({WB_CONNECTION_SERIAL, QStringLiteral("/dev/ttyS3")});
    }
    plantFormer(c.former);

    DriverSettings settings;
    const auto choice = settings.connectionChoice();
    ASSERT_EQ(choice.has_value(), c.expectedType != -1);
    if (choice) {
        EXPECT_EQ(choice->type, c.expectedType);
        EXPECT_EQ(choice->path, c.expectedPath);
    }
    const QFileInfo former(DriverSettings::formerConnectionStorePath());
    // exists() looks through a symbolic link, so isSymLink() is added to count the link itself as
    // remaining.
    EXPECT_EQ(former.exists() || former.isSymLink(), c.formerRemains);
    // Checks the move reached the file itself: for TheStoresWinsOverTheFormer the stored type
    // stays serial, so the former's 4 did not overwrite it.
    if (c.former == Former::Settings) {  // moved for good: what the store holds alone
        QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
        EXPECT_EQ(stored.value("connectionType").toInt(), c.expectedType);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ConnectionChoiceTest,
    ::testing::Values(
        ConnectionChoiceCase{"NoneAnywhere", Former::Absent, false, -1, {}, false},
        ConnectionChoiceCase{"InTheStore", Former::Absent, true, WB_CONNECTION_SERIAL, "/dev/ttyS3", false},
        ConnectionChoiceCase{"FormerMovesIn", Former::Settings, false, WB_CONNECTION_FOURTH, "00:11:22:33:44:55", false},
        ConnectionChoiceCase{"TheStoresWinsOverTheFormer", Former::Settings, true, WB_CONNECTION_SERIAL, "/dev/ttyS3",
                             false},
        ConnectionChoiceCase{"FormerJunkIsLeft", Former::Junk, false, -1, {}, true},
        ConnectionChoiceCase{"FormerLinkIsNotFollowed", Former::LinkToSettings, false, -1, {}, true},
        ConnectionChoiceCase{"FormerFifoDoesNotBlock", Former::Fifo, false, -1, {}, true}),
    [](const auto &info) { return std::string(info.param.name); });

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
        // Order matters: the environment, then fakewbapi::reset(), then the stored values, and
        // sync() writes them to disk before startService() makes the service read the file.
        environment.applyToThisProcess();
        fakewbapi::reset();
        QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
        const QVariantMap &values = GetParam().stored;
        // An empty map writes nothing, leaving a first start that yields the defaults 0 and 5.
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

// MarkerLaunchZero reads false and MarkerLaunchTwo true; the negative values and the string, list
// and "on" entries all come back as 0, 1 and false, as with the flag alone.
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
