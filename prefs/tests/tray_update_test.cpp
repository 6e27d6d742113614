// The tray application and the maker's update feeds, served by a web
// server of the test's own: the check at start and its balloon, the help
// the menu and the preferences dialog open, and the controller's update
// page. Pages are "opened" through the desktop's URL handlers, which the
// test takes over for http and https.
#include "companions.h"
#include "httpserver.h"
#include "keloappcontroller.h"
#include "loopbackclient.h"
#include "serviceprocess.h"
#include "suiteversion.h"
#include "sysmenu.h"
#include "systemprefs.h"
#include "traymenu.h"
#include "updatecheck.h"
#include "updatefeeds.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>

using namespace skrib;
using namespace skrib::prefs;
using namespace skrib::test;

namespace {

// The feed the start check and help read: the tests serve their version, update and help addresses
// under this path, and requests for it are counted by path.
const QString kSuiteFeed = QStringLiteral("/cgi-bin/oem/kest3.xml");
// The feed whose update address a balloon without a web page of its own leads to, and which the
// controller's checkForUpdates opens.
const QString kUpdatePageFeed = QStringLiteral("/cgi-bin/oem/tolvex.xml");

// A case of a table is shown by its name.
template <class Case>
    requires requires(const Case &c) { c.name; }
// gtest finds this printer by argument-dependent lookup for the case structs of this namespace.
// The constraint keeps it to types with a name member, so a failing case prints as, say,
// FirstUseNewer.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// The pages the application asked the desktop to open.
class OpenedPages : public QObject {
    Q_OBJECT
public:
    // Pages in the order they were asked for. Tests compare the whole list, so a second open of
    // the same page also fails them.
    QList<QUrl> pages;
public slots:
    // QDesktopServices calls this by the name given to setUrlHandler. It must stay a slot named
    // open that takes a QUrl, or nothing is recorded.
    void open(const QUrl &url) { pages << url; }
};

QByteArray linuxFeed(const QByteArray &fields)
{
    return "<?xml version=\"1.0\"?>\n<updates><os><type>windows</type><version>99.0.0.0</version></os>"
           "<os><type>linux</type>" + fields + "</os></updates>\n";
}

class TrayUpdateTest : public ::testing::Test {
protected:
    // SetUp runs before any controller exists, so the controller is built with this server's
    // address and the test's handlers already in place.
    void SetUp() override
    {
        // Points the process at the test's config home, where store() and the controller's
        // preferences file lie.
        environment.applyToThisProcess();
        qputenv(kUpdateServerVariable, server.baseAddress().toUtf8());
        // With the handlers taken over, an opened http or https page only lands in opened.pages;
        // no browser starts.
        QDesktopServices::setUrlHandler("http", &opened, "open");
        QDesktopServices::setUrlHandler("https", &opened, "open");
    }
    // The controller goes first, and queued events get a turn, while the URL handlers still point
    // at opened and the server still runs.
    void TearDown() override
    {
        controller.reset();
        pumpEvents(20);
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
        // Leaves the variable on an address that refuses, so nothing after the fixture reaches
        // this server once it is gone.
        qputenv(kUpdateServerVariable, kRefusingUpdateServer);
    }

    // Each call opens the file anew, so a poll sees what the controller has written since.
    QSettings store() const
    {
        return QSettings(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
    }
    // A store past its first use, with these values.
    void setPreferences(const QVariant &checkForUpdates, const QVariant &lastCheck)
    {
        // The QSettings is destroyed at the end of this function and writes the values then,
        // before start() builds the controller. The connectmethod and showlowbattery values make
        // the store read as one already used.
        QSettings preferences = store();
        preferences.setValue("connectmethod", 0);
        preferences.setValue("showlowbattery", 1);
        preferences.setValue("checkforupdates", checkForUpdates);
        // An invalid lastCheck leaves the key absent, as in a store that has never checked.
        if (lastCheck.isValid())
            preferences.setValue("lastsoftwareupdatecheck", lastCheck);
    }
    void start()
    {
        // Taken before the controller is built, so a check time written while it is being built
        // still counts in checkCompleted.
        started = QDateTime::currentDateTime();
        controller = std::make_unique<KeloAppController>(realCollaborators());
        // A fatal failure here returns from start() alone; the test body goes on after it.
        ASSERT_NE(controller->menu(), nullptr);
    }
    SysMenu &menu() { return *controller->menu(); }
    // The check at start has read the feed when it has recorded its time.
    bool checkCompleted()
    {
        // The time must be a QDateTime at or after started. A missing value, text, or a time from
        // before this controller does not count. The wait gives up after 10000.
        return waitFor([&] {
            const QVariant last = store().value("lastsoftwareupdatecheck");
            return last.typeId() == QMetaType::QDateTime && last.toDateTime() >= started;
        }, 10000);
    }
    SuiteEnvironment environment;
    HttpServer server;
    OpenedPages opened;
    std::unique_ptr<KeloAppController> controller;
    QDateTime started;  // of the controller
};

// ---- the check at start -------------------------------------------------------------------

struct StartCase {
    const char *name;
    bool firstUse;
    // Stored as given; only read when firstUse is false.
    QVariant checkForUpdates;
    qint64 lastCheckHoursAgo;  // negative: none
    const char *feedVersion;   // nullptr: the suite's own
    // Whether the feed is requested at all; balloon says whether an offer shows after it.
    bool checks;
    bool balloon;
};

class StartCheckTest : public TrayUpdateTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartCheckTest, OneBalloonWhenTheFeedNamesANewerVersion)
{
    const StartCase &c = GetParam();
    // A first use leaves the store empty, so checkForUpdates and lastCheckHoursAgo are not written
    // at all.
    if (!c.firstUse)
        setPreferences(c.checkForUpdates, c.lastCheckHoursAgo < 0
                                              ? QVariant()
                                              : QVariant(QDateTime::currentDateTime().addSecs(-c.lastCheckHoursAgo * 3600)));
    // With no version given, the feed names the suite's own version, so there is nothing newer to
    // offer.
    const QString version = c.feedVersion ? QLatin1String(c.feedVersion) : QLatin1String(kSuiteVersion);
    server.serve(kSuiteFeed, linuxFeed("<version>" + version.toUtf8() + "</version><update>"
                                       + server.url("/download").toString().toUtf8() + "</update>"));
    start();
    // With no check expected, 300 of events pass and then no request of any path may have come.
    if (!c.checks) {
        pumpEvents(300);
        EXPECT_EQ(server.requestCount(), 0);
        EXPECT_EQ(shownBalloon(), nullptr);
        return;
    }
    ASSERT_TRUE(checkCompleted());
    // One request per start: the check neither repeats nor reads the feed twice.
    EXPECT_EQ(server.requestCount(kSuiteFeed), 1);
    if (c.balloon)
        EXPECT_TRUE(balloonSays(version));
    else
        EXPECT_EQ(shownBalloon(), nullptr);
    // While a check runs, its UpdateCheck is a child of the menu. Waiting for none left ends the
    // test with the check finished.
    EXPECT_TRUE(waitFor([&] { return menu().findChildren<UpdateCheck *>().isEmpty(); }));
}

// Worked cases: 25 hours gives a last check 90000 seconds back, and a check is made. 1 hour gives
// 3600 seconds back, and none is made. A checkforupdates of 0 makes none whatever the time.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartCheckTest,
    ::testing::Values(StartCase{"FirstUseNewer", true, 1, -1, "99.1.2.3", true, true},
                      StartCase{"FirstUseSameVersion", true, 1, -1, nullptr, true, false},
                      StartCase{"ADayAfterTheLastCheck", false, 1, 25, "99.1.2.3", true, true},
                      StartCase{"AnHourAfterTheLastCheck", false, 1, 1, "99.1.2.3", false, false},
                      StartCase{"SwitchedOff", false, 0, -1, "99.1.2.3", false, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayUpdateTest, AFailedCheckIsNotRecordedAndIsMadeAgainAtTheNextStart)
{
    // The first start finds the feed path unserved. The failed read leaves lastsoftwareupdatecheck
    // unwritten and shows no balloon.
    start();  // nothing served: a 404
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    ASSERT_TRUE(waitFor([&] { return menu().findChildren<UpdateCheck *>().isEmpty(); }));
    EXPECT_NE(store().value("lastsoftwareupdatecheck").typeId(), QMetaType::QDateTime);
    EXPECT_EQ(shownBalloon(), nullptr);
    // The first controller is gone before the second starts, so only one reads the store.
    controller.reset();

    // A feed with a version and no update element still brings the offer's balloon.
    server.serve(kSuiteFeed, linuxFeed("<version>99.0.0.1</version>"));
    start();
    ASSERT_TRUE(checkCompleted());
    EXPECT_TRUE(balloonSays("99.0.0.1"));
}

// Balloons queue: an offer that comes while another balloon is up waits its
// turn, and the day's check counts as done only once the offer was shown.
TEST_F(TrayUpdateTest, AnOfferWaitsItsTurnAndTheCheckCountsOnlyOnceShown)
{
    setPreferences(1, QVariant());
    server.serve(kSuiteFeed, linuxFeed("<version>99.1.2.3</version>"));
    start();
    // The balloons stay up long enough that the low battery one outlasts the feed's read.
    menu().setBalloonTime(2000);
    menu().doBattNotify(1);  // up before the check has read its feed
    ASSERT_TRUE(balloonSays("low battery"));
    ASSERT_TRUE(waitFor([&] {
        return server.requestCount(kSuiteFeed) == 1 && menu().findChildren<UpdateCheck *>().isEmpty();
    }));
    // The offer came while the low battery balloon was up and must not have replaced it.
    EXPECT_TRUE(balloonSays("low battery")) << "replaced before its time";
    EXPECT_NE(store().value("lastsoftwareupdatecheck").typeId(), QMetaType::QDateTime) << "recorded before it was shown";
    // Up to 5000 lets the low battery balloon's time run out and the queued offer show.
    EXPECT_TRUE(waitFor([&] { return balloonSays("99.1.2.3"); }, 5000));
    EXPECT_TRUE(checkCompleted());
}

struct ClickCase {
    const char *name;
    bool webPageInFeed;  // else an address that may not be opened
};

class BalloonClickTest : public TrayUpdateTest, public ::testing::WithParamInterface<ClickCase> {};

// Without a page of its own, the balloon leads to the update-page feed's.
TEST_P(BalloonClickTest, ClickingTheUpdateBalloonOpensTheUpdatePage)
{
    // The feed's own web page; the next address is the update-page feed's.
    const QUrl page = server.url("/download/skrib.html");
    const QUrl updatePage = server.url("/update/linux.html");
    // In the NoPageInTheFeed case the update element holds a file address, and the click is
    // expected to open the update-page feed's address instead.
    server.serve(kSuiteFeed, linuxFeed("<version>99.0.0.0</version><update>"
                                       + (GetParam().webPageInFeed ? page.toString().toUtf8() : "file:///bin/sh")
                                       + "</update>"));
    server.serve(kUpdatePageFeed, linuxFeed("<update>" + updatePage.toString().toUtf8() + "</update>"));
    start();
    ASSERT_TRUE(checkCompleted());
    QWidget *shown = shownBalloon();
    ASSERT_NE(shown, nullptr);
    // A click just inside the balloon's corner.
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(waitFor([&] { return !opened.pages.isEmpty(); }, 10000));
    // Exactly one page, and the one the case calls for.
    EXPECT_EQ(opened.pages, QList<QUrl>{GetParam().webPageInFeed ? page : updatePage});
}

INSTANTIATE_TEST_SUITE_P(Clicks, BalloonClickTest,
                         ::testing::Values(ClickCase{"PageInTheFeed", true}, ClickCase{"NoPageInTheFeed", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayUpdateTest, AClickOnALaterBalloonOpensNothing)
{
    server.serve(kSuiteFeed, linuxFeed("<version>99.0.0.0</version><update>" + server.url("/download").toString().toUtf8()
                                       + "</update>"));
    start();
    // The offer's time ends quickly, so the low battery balloon can follow it.
    menu().setBalloonTime(500);
    ASSERT_TRUE(checkCompleted());
    ASSERT_TRUE(balloonSays("99.0.0.0"));
    menu().doBattNotify(1);  // the first low battery: once the offer's time is over
    ASSERT_TRUE(waitFor([&] { return balloonSays("low battery"); }, 5000));
    QTest::mouseClick(shownBalloon(), Qt::LeftButton, {}, QPoint(5, 5));
    // Given 50 to act, the click on the later balloon has opened nothing.
    pumpEvents(50);
    EXPECT_TRUE(opened.pages.isEmpty());
}

// ---- help and the update page ----------------------------------------------------------------

struct HelpCase {
    const char *name;
    bool fromTheDialog;
    bool feedServed;
};

class HelpTest : public TrayUpdateTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpTest, OpensTheFeedsHelpElseTheMakersHelpPage)
{
    // With no check at start, the one request counted below comes from help alone.
    setPreferences(0, QVariant());  // no check at start
    const QUrl help = server.url("/help/start.html");
    // When the path is not served, the request still comes and fails, and help falls back on
    // kHelpPage.
    if (GetParam().feedServed)
        server.serve(kSuiteFeed, linuxFeed("<help>" + help.toString().toUtf8() + "</help>"));
    start();
    // The object whose UpdateCheck children are waited on: the menu, or the dialog when help comes
    // from it.
    QObject *owner = &menu();
    if (GetParam().fromTheDialog) {
        menu().doPrefs();
        SystemPrefs *dialog = menu().prefsDialog();
        ASSERT_NE(dialog, nullptr);
        owner = dialog;
        dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Help)->click();
    } else {
        menu().showHelp();
    }
    ASSERT_TRUE(waitFor([&] { return !opened.pages.isEmpty(); }, 10000));
    EXPECT_EQ(opened.pages, QList<QUrl>{GetParam().feedServed ? help : QUrl(QLatin1String(kHelpPage))});
    // One request for the feed whether or not it was served.
    EXPECT_EQ(server.requestCount(kSuiteFeed), 1);
    EXPECT_TRUE(waitFor([&] { return owner->findChildren<UpdateCheck *>().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(Help, HelpTest,
                         ::testing::Values(HelpCase{"MenuFeed", false, true}, HelpCase{"MenuNotFound", false, false},
                                           HelpCase{"DialogFeed", true, true},
                                           HelpCase{"DialogNotFound", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TrayUpdateTest, TheControllerOpensTheUpdatePageOfItsFeed)
{
    setPreferences(0, QVariant());
    const QUrl page = server.url("/update/linux.html");
    server.serve(kUpdatePageFeed, linuxFeed("<update>" + page.toString().toUtf8() + "</update>"));
    start();
    // The update-page feed is read and its update address opened; the suite feed is not served
    // here.
    controller->checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return !opened.pages.isEmpty(); }, 10000));
    EXPECT_EQ(opened.pages, QList<QUrl>{page});
    // The check runs as a child of the controller and is gone once the page is open.
    EXPECT_TRUE(waitFor([&] { return controller->findChildren<UpdateCheck *>().isEmpty(); }));
}

} // namespace

#include "tray_update_test.moc"
