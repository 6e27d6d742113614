// The Bluetooth pairing window on the virtual display: the search through a
// scripted stand-in for the adapter (what the neighbourhood answers, and
// gates that hold a call until the test lets it go), the search on this
// machine's real BlueZ without an adapter, the stored choice, and what OK
// sends to a test playing the service.
#include "bluetoothsearch.h"
#include "bluezhci.h"
#include "keloappcontroller.h"
#include "loopbackclient.h"
#include "mainwindow.h"
#include "recordlayout.h"
#include "serviceprocess.h"
#include "sysmenu.h"
#include "systemprefs.h"
#include "testservice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>

using namespace skrib;
using namespace skrib::prefs;
using namespace skrib::test;

namespace {

// ---- the scripted adapter ------------------------------------------------------------

// Holds the thread that passes it until the test opens it; a test that
// never does still ends. Its flags are atomic: ThreadSanitizer does not see
// this thread's locks once Qt has started a process here (the display and
// the tray host), so what the two threads share goes through atomics.
class Gate {
public:
    void pass()
    {
        m_reached = true;
        std::unique_lock lock(m_mutex);
        // The system clock: a wait on the steady one goes through
        // pthread_cond_clockwait, which ThreadSanitizer does not follow.
        m_opened.wait_until(lock, std::chrono::system_clock::now() + std::chrono::seconds(30),
                            [this] { return m_open.load(); });
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    bool reached() const { return m_reached; }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    std::atomic<bool> m_reached{false};
    std::atomic<bool> m_open{false};
};

// The devices nearby: two receivers, a phone, one that never tells its name,
// and two whose names only look like a receiver's.
const QString kReceiver7A21 = QStringLiteral("00:11:22:33:44:55");
const QString kPhone = QStringLiteral("00:11:22:33:44:66");
const QString kSilent = QStringLiteral("00:11:22:33:44:77");
const QString kReceiver0003 = QStringLiteral("00:11:22:33:44:88");
const QString kLamp = QStringLiteral("00:11:22:33:44:99");
const QString kShortName = QStringLiteral("00:11:22:33:44:AA");

const std::map<QString, QString> kNames = {
    {kReceiver7A21, QStringLiteral("FireFly-7A21")}, {kPhone, QStringLiteral("Phone of Anna")},
    {kReceiver0003, QStringLiteral("FireFly-0003")}, {kLamp, QStringLiteral("Firefly lamp")},
    {kShortName, QStringLiteral("FireF")},
};

// Everyone, in the order the inquiry hears them.
const QStringList kEveryone = {kReceiver0003, kPhone, kSilent, kReceiver7A21, kLamp, kShortName};

struct Neighbourhood {
    bool adapter = true;
    // Each inquiry's answer in turn (none: it fails); past the end they fail.
    std::vector<std::optional<QStringList>> inquiries = {kEveryone};
    std::shared_ptr<Gate> inquiryGate;  // the first inquiry waits here
    QString heldAddress;                // this device's name read waits at nameGate
    std::shared_ptr<Gate> nameGate;
};

struct HciCalls {
    int opened = 0;
    int closed = 0;
    std::vector<int> inquiryLengths;
    std::vector<int> inquiryMaxResponses;
    QStringList namesAsked;
    std::vector<int> nameTimeouts;
};

// What the stand-in was asked, kept apart from it so that a test can watch
// a search that has left the window behind. The calls are read once the
// search is over (or from the search's own thread).
class HciLog {
public:
    template <class Change>
    void note(Change change)
    {
        const std::lock_guard lock(m_mutex);
        change(m_calls);
    }
    HciCalls calls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The stand-in is gone: no search holds it any more.
    bool released() const { return m_released; }
    void release() { m_released = true; }

private:
    mutable std::mutex m_mutex;
    HciCalls m_calls;
    std::atomic<bool> m_released{false};
};

class ScriptedHci : public BluetoothHci {
public:
    ScriptedHci(Neighbourhood neighbourhood, std::shared_ptr<HciLog> log)
        : m_neighbourhood(std::move(neighbourhood)), m_log(std::move(log))
    {
    }
    ~ScriptedHci() override { m_log->release(); }

    bool openFirstAdapter() override
    {
        m_log->note([](HciCalls &calls) { ++calls.opened; });
        return m_neighbourhood.adapter;
    }
    std::optional<QStringList> inquiry(int length, int maxResponses) override
    {
        m_log->note([&](HciCalls &calls) {
            calls.inquiryLengths.push_back(length);
            calls.inquiryMaxResponses.push_back(maxResponses);
        });
        if (m_inquiries == 0 && m_neighbourhood.inquiryGate)
            m_neighbourhood.inquiryGate->pass();
        const std::size_t turn = m_inquiries++;
        return turn < m_neighbourhood.inquiries.size() ? m_neighbourhood.inquiries[turn] : std::nullopt;
    }
    std::optional<QString> remoteName(const QString &address, int timeoutMs) override
    {
        m_log->note([&](HciCalls &calls) {
            calls.namesAsked << address;
            calls.nameTimeouts.push_back(timeoutMs);
        });
        if (address == m_neighbourhood.heldAddress)
            m_neighbourhood.nameGate->pass();
        const auto name = kNames.find(address);
        return name == kNames.end() ? std::nullopt : std::optional<QString>(name->second);
    }
    void closeAdapter() override
    {
        m_log->note([](HciCalls &calls) { ++calls.closed; });
    }

private:
    const Neighbourhood m_neighbourhood;
    std::shared_ptr<HciLog> m_log;
    std::size_t m_inquiries = 0;  // the search's thread only
};

// ---- the search on its own ---------------------------------------------------------

struct SearchCase {
    const char *name;
    Neighbourhood neighbourhood;
    std::vector<BluetoothReceiver> receivers;
    std::vector<int> inquiryLengths;
};

void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsTheReceiversInTheOrderOfTheInquiry)
{
    auto log = std::make_shared<HciLog>();
    ScriptedHci hci(GetParam().neighbourhood, log);
    std::vector<BluetoothReceiver> found;
    findReceivers(hci, [&found](const BluetoothReceiver &receiver) { found.push_back(receiver); }, [] { return true; });

    EXPECT_EQ(found, GetParam().receivers);
    const HciCalls calls = log->calls();
    EXPECT_EQ(calls.inquiryLengths, GetParam().inquiryLengths);
    for (int most : calls.inquiryMaxResponses)
        EXPECT_EQ(most, kMaxInquiryResponses);
    for (int timeout : calls.nameTimeouts)
        EXPECT_GT(timeout, 0) << "a name read without a limit waits forever for a silent device";
    EXPECT_EQ(calls.closed, GetParam().neighbourhood.adapter ? 1 : 0);
}

std::vector<SearchCase> searchCases()
{
    const BluetoothReceiver r0003{QStringLiteral("FireFly-0003"), kReceiver0003};
    const BluetoothReceiver r7A21{QStringLiteral("FireFly-7A21"), kReceiver7A21};
    Neighbourhood everyone;
    Neighbourhood retried;
    retried.inquiries = {std::nullopt, QStringList{kPhone, kReceiver7A21}};
    Neighbourhood failing;
    failing.inquiries = {std::nullopt, std::nullopt};
    Neighbourhood noAdapter;
    noAdapter.adapter = false;
    Neighbourhood nobody;
    nobody.inquiries = {QStringList()};
    return {
        {"ReceiversOnlyInInquiryOrder", everyone, {r0003, r7A21}, {kInquiryLength}},
        {"FailedInquiryRetriedLonger", retried, {r7A21}, {kInquiryLength, kRetryInquiryLength}},
        {"InquiryFailingTwice", failing, {}, {kInquiryLength, kRetryInquiryLength}},
        {"NoAdapter", noAdapter, {}, {}},
        {"NobodyNearby", nobody, {}, {kInquiryLength}},
    };
}

INSTANTIATE_TEST_SUITE_P(Neighbourhoods, SearchTest, ::testing::ValuesIn(searchCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the window --------------------------------------------------------------------

QStringList entriesOf(MainWindow &window)
{
    auto *combo = window.findChild<QComboBox *>(QStringLiteral("bluetoothComboBox"));
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    return entries;
}

template <class Widget>
Widget *widget(MainWindow &window, const char *name)
{
    return window.findChild<Widget *>(QLatin1String(name));
}

bool waitForSearch(MainWindow &window)
{
    QSignalSpy finished(&window, &MainWindow::searchFinished);
    return waitFor([&finished] { return !finished.isEmpty(); }, 15000);
}

// The next connection-type command (9) the service was sent: its 260 bytes.
QByteArray nextConnectionType(TestService &service)
{
    for (int i = 0; i < 8; ++i) {
        const QByteArray bytes = service.readFromClient(int(kCommandRecordSize));
        if (bytes.size() < int(kCommandRecordSize))
            return QByteArray();
        std::int32_t code = 0;
        std::memcpy(&code, bytes.constData() + connectionType::kCode, sizeof code);
        if (code == SKRIB_COMMAND_CONNECTION_TYPE)
            return bytes;
    }
    return QByteArray();
}

std::int32_t typeOf(const QByteArray &command)
{
    std::int32_t type = 0;
    std::memcpy(&type, command.constData() + connectionType::kType, sizeof type);
    return type;
}

QByteArray pathOf(const QByteArray &command) { return command.mid(connectionType::kPath, connectionType::kPathSize); }

QByteArray pathField(const char *text)
{
    QByteArray field(text);
    field.resize(connectionType::kPathSize, '\0');
    return field;
}

class PairingWindowTest : public ::testing::Test {
protected:
    void SetUp() override { environment.applyToThisProcess(); }
    void TearDown() override { pumpEvents(20); }

    std::shared_ptr<ScriptedHci> scripted(Neighbourhood neighbourhood = {})
    {
        return std::make_shared<ScriptedHci>(std::move(neighbourhood), log);
    }
    // A window on the neighbourhood, its first search over.
    std::unique_ptr<MainWindow> searchedWindow(Neighbourhood neighbourhood = {})
    {
        auto window = std::make_unique<MainWindow>(scripted(std::move(neighbourhood)));
        EXPECT_TRUE(waitForSearch(*window));
        return window;
    }
    QSettings store() const
    {
        return QSettings(environment.configHome() + "/vantor.com/DeviceManager.ini", QSettings::IniFormat);
    }
    void click(MainWindow &window, QDialogButtonBox::StandardButton which)
    {
        widget<QDialogButtonBox>(window, "buttonBox")->button(which)->click();
    }

    SuiteEnvironment environment;
    std::shared_ptr<HciLog> log = std::make_shared<HciLog>();
};

TEST_F(PairingWindowTest, FirstSearchOnItsOwnListsUsbThenTheReceiversWithTheirAddresses)
{
    auto window = searchedWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(entriesOf(*window), (QStringList{"USB", "FireFly-0003", "FireFly-7A21"}));
    auto *combo = widget<QComboBox>(*window, "bluetoothComboBox");
    EXPECT_EQ(combo->itemData(1).toString(), kReceiver0003);
    EXPECT_EQ(combo->itemData(2).toString(), kReceiver7A21);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(widget<QPushButton>(*window, "pushButton")->isEnabled());
    EXPECT_FALSE(window->isSearching());
}

// A device slow to tell its name holds up the search, not the window: the
// animation goes on and what was found so far is listed meanwhile.
TEST_F(PairingWindowTest, ASlowNameReadFreezesNothing)
{
    Neighbourhood slow;
    slow.heldAddress = kReceiver7A21;
    slow.nameGate = std::make_shared<Gate>();
    auto window = std::make_unique<MainWindow>(scripted(slow));
    QSignalSpy finished(window.get(), &MainWindow::searchFinished);
    ASSERT_TRUE(waitFor([&] { return slow.nameGate->reached(); }, 10000));
    EXPECT_TRUE(waitFor([&] { return window->statusBar()->currentMessage() == "Searching for devices..."; }, 10000));
    EXPECT_TRUE(waitFor([&] { return entriesOf(*window) == QStringList{"USB", "FireFly-0003"}; }));
    EXPECT_TRUE(window->isSearching());
    EXPECT_FALSE(widget<QPushButton>(*window, "pushButton")->isEnabled());

    slow.nameGate->open();
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }, 10000));
    EXPECT_EQ(entriesOf(*window), (QStringList{"USB", "FireFly-0003", "FireFly-7A21"}));
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}

// The window goes while its search is held in the adapter: it does not wait
// for the search, and the search reads no more names and touches nothing of
// the window when it comes back.
struct HeldSearchCase {
    const char *name;
    bool inTheInquiry;  // else in a name read
    QStringList namesAsked;
};

void PrintTo(const HeldSearchCase &c, std::ostream *os) { *os << c.name; }

class WindowGoneMidSearchTest : public PairingWindowTest, public ::testing::WithParamInterface<HeldSearchCase> {};

TEST_P(WindowGoneMidSearchTest, NeitherWaitsNorIsTouched)
{
    auto gate = std::make_shared<Gate>();
    Neighbourhood held;
    if (GetParam().inTheInquiry) {
        held.inquiryGate = gate;
    } else {
        held.heldAddress = kSilent;
        held.nameGate = gate;
    }
    auto window = std::make_unique<MainWindow>(scripted(held));
    ASSERT_TRUE(waitFor([&] { return gate->reached(); }, 10000));
    pumpEvents(20);  // what the search found so far is posted to the window
    window.reset();  // returns while the search is held
    gate->open();
    ASSERT_TRUE(waitFor([&] { return log->released(); }, 10000));
    pumpEvents(50);
    const HciCalls calls = log->calls();
    EXPECT_EQ(calls.namesAsked, GetParam().namesAsked);
    EXPECT_EQ(calls.closed, 1);
}

INSTANTIATE_TEST_SUITE_P(Where, WindowGoneMidSearchTest,
                         ::testing::Values(HeldSearchCase{"InTheInquiry", true, {}},
                                           HeldSearchCase{"InANameRead", false, {kReceiver0003, kPhone, kSilent}}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the stored choice -------------------------------------------------------------

struct StoredCase {
    const char *name;
    QVariant autodetect;  // invalid: not stored
    QVariant device;
    bool autodetectChecked;
    bool connectChecked;
    QString selected;
};

void PrintTo(const StoredCase &c, std::ostream *os) { *os << c.name; }

class StoredChoiceTest : public PairingWindowTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredChoiceTest, IsShownOnceTheListIsThere)
{
    {
        QSettings settings = store();
        if (GetParam().autodetect.isValid())
            settings.setValue("Autodetect", GetParam().autodetect);
        if (GetParam().device.isValid())
            settings.setValue("Device", GetParam().device);
    }
    auto window = searchedWindow();
    EXPECT_EQ(widget<QCheckBox>(*window, "autodetectBox")->isChecked(), GetParam().autodetectChecked);
    EXPECT_EQ(widget<QCheckBox>(*window, "connectBox")->isChecked(), GetParam().connectChecked);
    auto *combo = widget<QComboBox>(*window, "bluetoothComboBox");
    EXPECT_EQ(combo->isEnabled(), !GetParam().autodetectChecked);
    EXPECT_EQ(combo->currentText(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StoredChoiceTest,
    ::testing::Values(StoredCase{"NothingStored", QVariant(), QVariant(), true, false, "USB"},
                      StoredCase{"Autodetect", true, "FireFly-7A21", true, false, "USB"},
                      StoredCase{"ListedReceiver", false, "FireFly-7A21", false, true, "FireFly-7A21"},
                      StoredCase{"Usb", false, "USB", false, true, "USB"},
                      StoredCase{"ReceiverNotNearby", false, "FireFly-9999", false, false, "USB"},
                      StoredCase{"NoDevice", false, "Empty", false, false, "USB"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- OK and Cancel -------------------------------------------------------------------

struct OkCase {
    const char *name;
    void (*choose)(MainWindow &window);
    bool autodetect;
    const char *device;
    std::int32_t type;
    const char *path;
};

void chooseEntry(MainWindow &window, const char *entry)
{
    widget<QCheckBox>(window, "connectBox")->click();
    auto *combo = widget<QComboBox>(window, "bluetoothComboBox");
    combo->setCurrentIndex(combo->findText(QLatin1String(entry)));
}

void PrintTo(const OkCase &c, std::ostream *os) { *os << c.name; }

class OkTest : public PairingWindowTest, public ::testing::WithParamInterface<OkCase> {};

TEST_P(OkTest, StoresTheChoiceAndSendsItToTheService)
{
    TestService service;
    auto window = searchedWindow();
    window->show();
    GetParam().choose(*window);
    click(*window, QDialogButtonBox::Ok);
    EXPECT_FALSE(window->isVisible());
    QSettings settings = store();
    EXPECT_EQ(settings.value("Autodetect").toBool(), GetParam().autodetect);
    EXPECT_EQ(settings.value("Device").toString(), GetParam().device);

    ASSERT_TRUE(service.waitForSubscription());
    const QByteArray command = nextConnectionType(service);
    ASSERT_EQ(command.size(), int(kCommandRecordSize));
    EXPECT_EQ(typeOf(command), GetParam().type);
    EXPECT_EQ(pathOf(command), pathField(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(
    Choices, OkTest,
    ::testing::Values(OkCase{"Autodetect", [](MainWindow &) {}, true, "Empty", 1, ""},
                      OkCase{"Usb", [](MainWindow &w) { chooseEntry(w, "USB"); }, false, "USB", 3, "USB"},
                      OkCase{"Receiver", [](MainWindow &w) { chooseEntry(w, "FireFly-7A21"); }, false,
                             "FireFly-7A21", 4, "00:11:22:33:44:55"},
                      OkCase{"ConnectToUnchecked",
                             [](MainWindow &w) {
                                 widget<QCheckBox>(w, "connectBox")->click();
                                 widget<QCheckBox>(w, "connectBox")->click();
                             },
                             false, "Empty", 1, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Cancel keeps and sends nothing: the first choice the service hears is the
// one confirmed after it.
TEST_F(PairingWindowTest, CancelStoresAndSendsNothing)
{
    TestService service;
    auto window = searchedWindow();
    window->show();
    chooseEntry(*window, "USB");
    click(*window, QDialogButtonBox::Cancel);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(store().allKeys().isEmpty());

    window->show();
    auto *combo = widget<QComboBox>(*window, "bluetoothComboBox");
    combo->setCurrentIndex(combo->findText("FireFly-0003"));
    click(*window, QDialogButtonBox::Ok);
    ASSERT_TRUE(service.waitForSubscription());
    const QByteArray command = nextConnectionType(service);
    ASSERT_EQ(command.size(), int(kCommandRecordSize));
    EXPECT_EQ(typeOf(command), 4);
    EXPECT_EQ(pathOf(command), pathField("00:11:22:33:44:88"));
}

// OK while the service is away: the choice is stored at once, and sent when
// the service comes.
TEST_F(PairingWindowTest, AChoiceMadeWithoutTheServiceReachesItWhenItComes)
{
    auto window = searchedWindow();
    window->show();
    chooseEntry(*window, "USB");
    click(*window, QDialogButtonBox::Ok);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(store().value("Device").toString(), "USB");

    TestService service;
    ASSERT_TRUE(service.waitForSubscription());
    const QByteArray command = nextConnectionType(service);
    ASSERT_EQ(command.size(), int(kCommandRecordSize));
    EXPECT_EQ(typeOf(command), 3);
    EXPECT_EQ(pathOf(command), pathField("USB"));
}

// ---- BlueZ on this machine -----------------------------------------------------------

// Without an adapter the window says so, instead of ending the search with
// nothing said; it has a title of its own and no switches of the
// preferences' (a second low-battery box there was connected to nothing).
TEST_F(PairingWindowTest, WithoutAnAdapterItSaysSoAndStaysUsable)
{
    if (BlueZHci probe; probe.openFirstAdapter())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    MainWindow window;
    window.show();
    ASSERT_TRUE(waitForSearch(window));
    EXPECT_EQ(entriesOf(window), QStringList{"USB"});
    EXPECT_EQ(window.statusBar()->currentMessage(), "No Bluetooth adapter");
    EXPECT_EQ(window.windowTitle(), "Skrib Receiver Connection");
    EXPECT_TRUE(window.findChildren<QCheckBox *>().size() == 2) << "only Autodetect and Connect To";

    auto *search = widget<QPushButton>(window, "pushButton");
    ASSERT_TRUE(search->isEnabled());
    QSignalSpy finished(&window, &MainWindow::searchFinished);
    search->click();
    ASSERT_TRUE(waitFor([&] { return !finished.isEmpty(); }, 10000));
    EXPECT_EQ(entriesOf(window), QStringList{"USB"});
    EXPECT_EQ(window.statusBar()->currentMessage(), "No Bluetooth adapter");
    EXPECT_TRUE(search->isEnabled());
}

// ---- with the controller -------------------------------------------------------------

// The controller's window: made hidden at start, searching on its own, shown
// by the preferences' "Bluetooth Settings..."; it leaves the application's
// identity (and so the tray's other stores) alone.
TEST_F(PairingWindowTest, TheControllersWindowIsShownByThePreferences)
{
    TestService service;
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    auto controller = std::make_unique<KeloAppController>(realCollaborators());
    MainWindow *window = controller->pairingWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(QCoreApplication::organizationName(), organisation);
    EXPECT_EQ(QCoreApplication::applicationName(), application);
    ASSERT_TRUE(waitForSearch(*window));
    EXPECT_FALSE(window->isVisible());

    ASSERT_NE(controller->menu(), nullptr);
    controller->menu()->doPrefs();
    auto *bluetoothSettings = controller->menu()->prefsDialog()->findChild<QPushButton *>("bluetoothPushButton");
    ASSERT_NE(bluetoothSettings, nullptr);
    EXPECT_FALSE(bluetoothSettings->isHidden());
    bluetoothSettings->click();
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }));
    click(*window, QDialogButtonBox::Cancel);
    EXPECT_FALSE(window->isVisible());
    bluetoothSettings->click();
    EXPECT_TRUE(waitFor([&] { return window->isVisible(); }));
    controller.reset();
}

} // namespace
