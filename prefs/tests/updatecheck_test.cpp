// The update check against a web server of the test's own on 127.0.0.1:
// what it takes from a feed, what it passes on, and how it ends when the
// feed cannot be had or is hostile; where the feeds live and when the check
// at start is due.
#include "httpserver.h"
#include "loglines.h"
#include "loopbackclient.h"
#include "preferences.h"
#include "updatecheck.h"
#include "updatefeeds.h"

#include <QDateTime>
#include <QLocale>
#include <QNetworkReply>
#include <QSettings>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>

using namespace skrib::prefs;
using namespace skrib::test;

namespace {

// The path every test serves its feed at. The ServerTest below expects updateFeeds to name this
// same path for the suite feed.
const QString kFeedPath = QStringLiteral("/cgi-bin/oem/kest3.xml");

// A case of a table is shown by its name.
template <class Case>
    requires requires(const Case &c) { c.name; }
// gtest looks up PrintTo by argument-dependent lookup, so this template in the anonymous namespace
// prints any case type that has a name member. VersionCase has no name, so it gets its own
// overload further down.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// What a checker passed on, one line per signal, and how its requests ended.
class Recorder {
public:
    // Each connection uses the check as its context, so a lambda is dropped when the check goes.
    // Every lambda also captures this recorder, so the recorder must stay alive as long as the
    // check can still emit.
    explicit Recorder(UpdateCheck &check)
    {
        QObject::connect(&check, &UpdateCheck::passUpdateAvailable, &check,
                         [this](const QString &version, const QString &at) { passed << "update " + version + " " + at; });
        QObject::connect(&check, &UpdateCheck::passRetrieveUpdateUrl, &check,
                         [this](const QString &at) { passed << "updateUrl " + at; });
        QObject::connect(&check, &UpdateCheck::passRetrieveHelpUrl, &check,
                         [this](const QString &at) { passed << "helpUrl " + at; });
        QObject::connect(&check, &UpdateCheck::passRetrieveOnlineSupportUrl, &check,
                         [this](const QString &at) { passed << "supportUrl " + at; });
        QObject::connect(&check, &UpdateCheck::passRetrieveCommonQuestionsUrl, &check,
                         [this](const QString &at) { passed << "faqUrl " + at; });
        // finished counts every request that ended. feedsRead counts only those where readFeed
        // returned true: a body that came without a network error and within the size limit,
        // whatever parse then made of it.
        QObject::connect(&check, &UpdateCheck::finished, &check, [this](bool feedRead) {
            ++finished;
            feedsRead += feedRead ? 1 : 0;
        });
    }

    QStringList passed;
    int finished = 0;
    int feedsRead = 0;
};

// One os block with its type element first; fields is pasted in unchanged after it.
QByteArray os(const char *type, const QByteArray &fields)
{
    return "<os><type>" + QByteArray(type) + "</type>" + fields + "</os>";
}

// A whole feed: the XML declaration, then the blocks inside an updates element.
QByteArray updates(const QByteArray &blocks) { return "<?xml version=\"1.0\"?>\n<updates>" + blocks + "</updates>\n"; }

// Entities that would expand to three billion characters.
QByteArray billionLaughs(const QByteArray &tail)
{
    // lol0 is three characters long. Each lolN refers ten times to lolN-1, so lol1 is 30
    // characters and lol9 is 3 × 10^9.
    QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE updates [\n<!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&lol" + QByteArray::number(i - 1) + ";";
        dtd += "\">\n";
    }
    // parse stops at a DTD that declares any entity, before any of them is expanded. So the update
    // field holding &lol9; is never read.
    return dtd + "]>\n" + tail;
}

// One entity at the expansion limit, used so often that the feed, under
// its size limit, would expand to a third of a gigabyte.
QByteArray oneEntityManyTimes(const QByteArray &head, const QByteArray &tail)
{
    // Each single expansion stays within kEntityExpansionLimit, so that limit alone would not stop
    // this feed. Only the check for declared entities keeps it from being read.
    const QByteArray dtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE updates [\n<!ENTITY big \""
        + QByteArray(UpdateCheck::kEntityExpansionLimit, 'x') + "\">\n]>\n";
    return dtd + head + QByteArray("&big;").repeated(50000) + tail;
}

// Elements nested this deep, within the size a feed may have.
QByteArray deeplyNested(int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); }

// The members are built in order. recorder must follow check, because it connects to check while
// it is being constructed.
class UpdateCheckTest : public ::testing::Test {
protected:
    // The wait is long (30 seconds) so that fault cases have time to end. A timeout returns false,
    // and the ASSERTs then stop the test.
    bool waitForFinished(int count = 1) { return waitFor([&] { return recorder.finished >= count; }, 30000); }
    bool repliesFreed()
    {
        // findChildren searches recursively, so this finds replies under the check's network
        // manager. readFeed hands each reply to deleteLater, so a reply still found means it was
        // never finished or never deleted.
        return waitFor([&] { return check.findChildren<QNetworkReply *>().isEmpty(); });
    }

    HttpServer server;
    UpdateCheck check;
    Recorder recorder{check};
};

// ---- what a feed gives ---------------------------------------------------------------

struct FeedCase {
    const char *name;
    QByteArray feed;
    QString installed;
    // The lines the Recorder is expected to collect, in the order they were emitted.
    QStringList passed;  // by the version check
};

class FeedTest : public UpdateCheckTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(FeedTest, TheVersionCheckPassesOnWhatTheFeedHoldsForLinux)
{
    server.serve(kFeedPath, GetParam().feed);
    // The installed version is stored in the check and compared against the feed's version when
    // the reply is handled.
    check.checkForUpdates(server.url(kFeedPath), GetParam().installed);
    ASSERT_TRUE(waitForFinished());
    EXPECT_EQ(recorder.passed, GetParam().passed);
    EXPECT_EQ(recorder.finished, 1);
    // Even the NotXml and entity cases count as read. Their body came whole and in time; it only
    // yields nothing.
    EXPECT_EQ(recorder.feedsRead, 1);
    EXPECT_TRUE(repliesFreed());
}

// parse applies blocks whose type is "all" or kOsName. These cases expect the linux block to be
// the one that matches on the test platform, while the windows block is always ignored.
const QByteArray kLinux = os("linux", "<version>1.2.3.4</version><update>http://l/update</update>");
const QByteArray kWindows = os("windows", "<version>9.0.0.0</version><update>http://w/update</update>");
const QByteArray kAll = os("all", "<version>1.0.0.0</version><update>http://a/update</update>");

// In TypeAfterTheOtherFields the fields are kept until the block ends, so the late type still
// counts. In SpacesAndElementsOfOthers the texts are trimmed and the mirror element is skipped
// whole. In BrokenInAnAddress the update element breaks inside its text, so only the version is
// applied and the address is empty. DeeplyNested passes because unknown elements are skipped, and
// nested children inside a field are skipped by readElementText.
INSTANTIATE_TEST_SUITE_P(
    Feeds, FeedTest,
    ::testing::Values(
        FeedCase{"WindowsThenLinux", updates(kWindows + kLinux), "0.0.0.000", {"update 1.2.3.4 http://l/update"}},
        FeedCase{"LinuxThenWindows", updates(kLinux + kWindows), "0.0.0.000", {"update 1.2.3.4 http://l/update"}},
        FeedCase{"AllThenLinux", updates(kAll + kLinux), "0.0.0.000", {"update 1.2.3.4 http://l/update"}},
        FeedCase{"LinuxThenAll", updates(kLinux + kAll), "0.0.0.000", {"update 1.0.0.0 http://a/update"}},
        // A later block overwrites only what it gives.
        FeedCase{"AllThenLinuxWithoutAnUpdatePage", updates(kAll + os("linux", "<version>1.2.3.4</version>")),
                 "0.0.0.000", {"update 1.2.3.4 http://a/update"}},
        FeedCase{"OnlyWindows", updates(kWindows), "0.0.0.000", {}},
        FeedCase{"TypeAfterTheOtherFields",
                 updates("<os><version>1.2.3.4</version><update>http://l/update</update><type>linux</type></os>"),
                 "0.0.0.000", {"update 1.2.3.4 http://l/update"}},
        FeedCase{"SpacesAndElementsOfOthers",
                 updates("<os>\n  <type> linux </type>\n  <version>\n    1.2.3.4\n  </version>\n"
                         "  <mirror><version>9.9.9.9</version></mirror>\n"
                         "  <update>http://l/update</update>\n</os>"),
                 "0.0.0.000", {"update 1.2.3.4 http://l/update"}},
        FeedCase{"Equal", updates(os("linux", "<version>2.0.0.0</version>")), "2.0.0.0", {}},
        FeedCase{"Older", updates(os("linux", "<version>1.9.9.9</version>")), "2.0.0.0", {}},
        FeedCase{"ThreeParts", updates(os("linux", "<version>1.2.3</version>")), "0.0.0.000", {}},
        FeedCase{"NoVersion", updates(os("linux", "<update>http://l/update</update>")), "0.0.0.000", {}},
        FeedCase{"NotAWebPage", updates(os("linux", "<version>1.2.3.4</version><update>file:///bin/sh</update>")),
                 "0.0.0.000", {"update 1.2.3.4 "}},
        // Broken feeds give what was read before the break.
        FeedCase{"BrokenAfterABlock", updates(kLinux) + "<os><type>linux</type><version>9.9.9.9</vers",
                 "0.0.0.000", {"update 1.2.3.4 http://l/update"}},
        FeedCase{"BrokenInAnAddress",
                 "<updates><os><type>linux</type><version>1.2.3.4</version><update>http://l/upd<&", "0.0.0.000",
                 {"update 1.2.3.4 "}},
        FeedCase{"NotXml", "<html><body>Maintenance", "0.0.0.000", {}},
        FeedCase{"EntitiesThatExpandWithoutEnd",
                 billionLaughs("<updates><os><type>linux</type><version>1.2.3.4</version>"
                               "<update>&lol9;</update></os></updates>"),
                 "0.0.0.000", {}},
        FeedCase{"OneEntityUsedOverAndOver",
                 oneEntityManyTimes("<updates><os><type>linux</type><version>1.2.3.4</version><update>",
                                    "</update></os></updates>"),
                 "0.0.0.000", {}},
        FeedCase{"DeeplyNested",
                 updates(os("linux", "<version>1.2.3.4</version>" + deeplyNested(30000)
                                         + "<update>http://l/update</update>")),
                 "0.0.0.000", {"update 1.2.3.4 http://l/update"}},
        FeedCase{"DeeplyNestedInAField",
                 updates(os("linux", "<version>1.2.3.4</version><update>http://l/update" + deeplyNested(30000)
                                         + "</update>")),
                 "0.0.0.000", {"update 1.2.3.4 http://l/update"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- versions ----------------------------------------------------------------------

struct VersionCase {
    const char *feed;
    const char *installed;
    bool newer;
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << '"' << c.feed << "\" against \"" << c.installed << '"'; }

// No fixture is needed because isNewer is called as a static member, with no request or server.
class VersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTest, ComparedPartByPartOnlyWithFourDecimalParts)
{
    EXPECT_EQ(UpdateCheck::isNewer(QLatin1String(GetParam().feed), QLatin1String(GetParam().installed)),
              GetParam().newer);
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTest,
                         ::testing::Values(VersionCase{"1.2.3.4", "0.0.0.000", true},
                                           VersionCase{"1.2.3", "0.0.0.000", false},
                                           VersionCase{"2.0.0.0", "2.0.0.0", false},
                                           VersionCase{"1.9.9.9", "2.0.0.0", false},
                                           VersionCase{"2.0.0.10", "2.0.0.9", true},  // numbers, not text
                                           VersionCase{"2.0.1.0", "2.0.0.99", true},
                                           VersionCase{"1.2.3.4", "1.2.3", false},    // installed of three
                                           VersionCase{"1.2.3.4.5", "0.0.0.0", false},
                                           VersionCase{"1.2.x.4", "0.0.0.0", false},
                                           VersionCase{"1.2..4", "0.0.0.0", false},
                                           VersionCase{"+1.2.3.4", "0.0.0.0", false},
                                           VersionCase{"1.2.3.99999999999999999999", "0.0.0.0", false},
                                           VersionCase{"", "0.0.0.0", false}));

// ---- addresses -----------------------------------------------------------------------

enum class Ask { Update, Help, Support, Faq };

struct AddressCase {
    const char *name;
    Ask ask;
    QByteArray fields;  // of the linux block
    QStringList passed;
    // When set, a warning must contain this text. passAddress logs the dropped address through
    // loggable, which keeps the first 200 characters.
    const char *warnedAbout;  // an address dropped, or nullptr
};

class AddressTest : public UpdateCheckTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(AddressTest, OnlyWebAddressesArePassedOn)
{
    // Created before the request, so that it can see the warning logged when the reply is handled.
    const LogLines warnings(QtWarningMsg);
    server.serve(kFeedPath, updates(os("linux", GetParam().fields)));
    const QUrl url = server.url(kFeedPath);
    // Each case names one request, and so one feed field and one signal.
    switch (GetParam().ask) {
    case Ask::Update: check.retrieveUpdateUrl(url); break;
    case Ask::Help: check.retrieveHelpUrl(url); break;
    case Ask::Support: check.retrieveOnlineSupportUrl(url); break;
    case Ask::Faq: check.retrieveCommonQuestionsUrl(url); break;
    }
    ASSERT_TRUE(waitForFinished());
    EXPECT_EQ(recorder.passed, GetParam().passed);
    // The feed counts as read even when its address is dropped; only the signal is held back.
    EXPECT_EQ(recorder.feedsRead, 1);
    if (GetParam().warnedAbout) {
        EXPECT_TRUE(warnings.has(QLatin1String(GetParam().warnedAbout))) << warnings.text();
    }
}

// isWebAddress parses in strict mode, lowercases the scheme and then requires http or https plus a
// non-empty host. SchemeInCapitals therefore passes and keeps its capitals in what is passed on.
// NoHost, the script and the file address all fail and are warned about. An empty field is skipped
// without a warning.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    ::testing::Values(
        AddressCase{"UpdatePage", Ask::Update, "<update>https://v.example/update</update>",
                    {"updateUrl https://v.example/update"}, nullptr},
        AddressCase{"Support", Ask::Support, "<support>https://v.example/support</support>",
                    {"supportUrl https://v.example/support"}, nullptr},
        AddressCase{"CommonQuestions", Ask::Faq, "<faq>http://v.example/faq</faq>", {"faqUrl http://v.example/faq"},
                    nullptr},
        AddressCase{"SchemeInCapitals", Ask::Update, "<update>HTTPS://v.example/update</update>",
                    {"updateUrl HTTPS://v.example/update"}, nullptr},
        AddressCase{"NoUpdatePage", Ask::Update, "<help>https://v.example/help</help>", {}, nullptr},
        AddressCase{"AFile", Ask::Help, "<help>file:///etc/passwd</help>", {}, "file:///etc/passwd"},
        AddressCase{"AScript", Ask::Update, "<update>javascript:alert(1)</update>", {}, "javascript:alert(1)"},
        AddressCase{"AnotherProtocol", Ask::Support, "<support>ftp://v.example/support</support>", {},
                    "ftp://v.example/support"},
        AddressCase{"NoHost", Ask::Faq, "<faq>/faq.html</faq>", {}, "/faq.html"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpdateCheckTest, HelpAddressInTheUsersLanguage)
{
    server.serve(kFeedPath, updates(os("linux", "<help>https://v.example/%1/help.html</help>")));
    check.retrieveHelpUrl(server.url(kFeedPath));
    ASSERT_TRUE(waitForFinished());
    const QString language = QLocale::system().name().section('_', 0, 0);
    // With an empty language the expected address would not show that any replacement took place.
    ASSERT_FALSE(language.isEmpty());
    EXPECT_EQ(recorder.passed, QStringList{"helpUrl https://v.example/" + language + "/help.html"});
}

TEST_F(UpdateCheckTest, ASecondHelpRequestIsAnsweredFromTheFeedAlreadyRead)
{
    server.serve(kFeedPath, updates(os("all", "<help>https://v.example/help</help>")));
    check.retrieveHelpUrl(server.url(kFeedPath));
    ASSERT_TRUE(waitForFinished());
    // The URL equals the one last parsed, so retrieveHelpUrl emits the address and finished before
    // it returns, with no request made.
    check.retrieveHelpUrl(server.url(kFeedPath));
    EXPECT_EQ(recorder.finished, 2);  // at once
    EXPECT_EQ(recorder.passed, QStringList({"helpUrl https://v.example/help", "helpUrl https://v.example/help"}));
    // Only the first help request reached the server.
    EXPECT_EQ(server.requestCount(), 1);

    // Another feed is another question.
    server.serve("/other.xml", updates(os("all", "<help>https://v.example/other</help>")));
    // A different URL misses the cache and is fetched. After this, m_parsedUrl names the other
    // feed.
    check.retrieveHelpUrl(server.url("/other.xml"));
    ASSERT_TRUE(waitForFinished(3));
    EXPECT_EQ(recorder.passed.last(), "helpUrl https://v.example/other");
    EXPECT_EQ(server.requestCount(), 2);
}

// Each request is answered from its own feed, however the answers cross.
TEST_F(UpdateCheckTest, TwoRequestsAtOnceEachGetTheirOwnFeed)
{
    server.serve(kFeedPath, updates(os("linux", "<version>1.2.3.4</version><update>https://v.example/new</update>")));
    server.serve("/cgi-bin/oem/tolvex.xml", updates(os("linux", "<update>https://v.example/page</update>")));
    // Both replies are in flight at once. Each body is kept in m_bodies under its own reply.
    // m_feed is shared, but each handler parses and reads it within one call.
    check.checkForUpdates(server.url(kFeedPath), "0.0.0.000");
    check.retrieveUpdateUrl(server.url("/cgi-bin/oem/tolvex.xml"));
    ASSERT_TRUE(waitForFinished(2));
    // The two replies may end in either order, so the lines are compared sorted.
    recorder.passed.sort();
    EXPECT_EQ(recorder.passed,
              QStringList({"update 1.2.3.4 https://v.example/new", "updateUrl https://v.example/page"}));
    EXPECT_EQ(recorder.finished, 2);
}

// ---- feeds that cannot be had ----------------------------------------------------------

enum class Fault { NotFound, ServerError, NeverAnswers, HugeAnnounced, HugeUnannounced, Refused };

struct FaultCase {
    const char *name;
    Fault fault;
};

class FaultTest : public UpdateCheckTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, NothingIsPassedOnAndTheRequestEnds)
{
    // The feed holds both a newer version and a help address, so anything that slipped through
    // would show up in passed.
    const QByteArray feed = updates(kLinux + os("linux", "<help>https://v.example/help</help>"));
    constexpr qint64 kTenMegabytes = 10 * 1024 * 1024;
    switch (GetParam().fault) {
    case Fault::NotFound: break;  // nothing served there
    // Qt reports an HTTP 500 as a reply error, so readFeed returns false.
    case Fault::ServerError: server.serve(kFeedPath, feed, 500); break;
    case Fault::NeverAnswers:
        server.serveSilence(kFeedPath);
        // Long enough for the request to reach the server on a loaded machine.
        check.setTransferTimeout(std::chrono::milliseconds(1500));
        break;
    // The size is given up front here, so the downloadProgress handler can abort as soon as the
    // total exceeds kMaxFeedBytes.
    case Fault::HugeAnnounced: server.serveHuge(kFeedPath, kTenMegabytes, true); break;
    // Larger than what the sockets between could hold, so a client that
    // took it all would be seen doing so.
    case Fault::HugeUnannounced: server.serveHuge(kFeedPath, 8 * kTenMegabytes, false); break;
    // Nothing listens any more, so neither request reaches the server, and the request count below
    // is not checked.
    case Fault::Refused: server.close(); break;
    }
    check.checkForUpdates(server.url(kFeedPath), "0.0.0.000");
    ASSERT_TRUE(waitForFinished());
    check.retrieveHelpUrl(server.url(kFeedPath));  // nothing read: asked again
    // A failed fetch leaves m_parsed as it was, so the help request goes to the network again
    // instead of being answered from the cache.
    ASSERT_TRUE(waitForFinished(2));
    EXPECT_TRUE(recorder.passed.isEmpty()) << recorder.passed.join('\n').toStdString();
    EXPECT_EQ(recorder.finished, 2);
    EXPECT_EQ(recorder.feedsRead, 0);
    EXPECT_TRUE(repliesFreed());
    // Each huge body must have been abandoned before the server finished sending it.
    EXPECT_FALSE(server.hugeBodySentWhole());
    if (GetParam().fault != Fault::Refused) {
        EXPECT_EQ(server.requestCount(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(FaultCase{"NotFound", Fault::NotFound},
                                           FaultCase{"ServerError", Fault::ServerError},
                                           FaultCase{"NeverAnswers", Fault::NeverAnswers},
                                           FaultCase{"HugeAnnounced", Fault::HugeAnnounced},
                                           FaultCase{"HugeUnannounced", Fault::HugeUnannounced},
                                           FaultCase{"Refused", Fault::Refused}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UpdateCheckLifetime, ACheckerGoneWhileItsRequestWaitsSaysNothing)
{
    HttpServer server;
    server.serveSilence(kFeedPath);
    auto check = std::make_unique<UpdateCheck>();
    Recorder recorder(*check);
    bool heardAfterwards = false;
    check->checkForUpdates(server.url(kFeedPath), "0.0.0.000");
    // Waits until the request has reached the server, so that a reply is still under way when the
    // check is destroyed.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    QObject::connect(check.get(), &UpdateCheck::finished, [&] { heardAfterwards = true; });
    // The destructor disconnects each pending reply from the check before aborting it. Otherwise
    // the reply's ending could run a handler on an object that is half destroyed.
    check.reset();
    // Gives any deferred event time to arrive before the flag is read.
    pumpEvents(50);
    EXPECT_FALSE(heardAfterwards);
}

// ---- where the feeds live, and when the check at start is due --------------------------

class TrayStoreTest : public ::testing::Test {
protected:
    // Clears the variable so that one case's server does not leak into the next test.
    void TearDown() override { qunsetenv(kUpdateServerVariable); }
    QSettings &store() { return m_store; }

    QTemporaryDir folder;
    // Declared after folder, so that the temporary directory exists when the file path is built.
    // The file goes away with the directory.
    QSettings m_store{folder.path() + "/skribpreferences.ini", QSettings::IniFormat};
};

struct ServerCase {
    const char *name;
    const char *variable;    // nullptr: unset
    const char *preference;  // nullptr: absent
    const char *server;      // where the feeds are then
};

class ServerTest : public TrayStoreTest, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerTest, TheFeedsLiveOnTheServerNamed)
{
    // Clearing the variable when a case leaves it unset keeps any value from the environment out
    // of the result.
    if (GetParam().variable)
        qputenv(kUpdateServerVariable, GetParam().variable);
    else
        qunsetenv(kUpdateServerVariable);
    if (GetParam().preference)
        store().setValue(key::kUpdateServer, GetParam().preference);
    const UpdateFeeds feeds = updateFeeds(&store());
    EXPECT_EQ(feeds.suite.toString(), QLatin1String(GetParam().server) + "/cgi-bin/oem/kest3.xml");
    EXPECT_EQ(feeds.updatePage.toString(), QLatin1String(GetParam().server) + "/cgi-bin/oem/tolvex.xml");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerTest,
    ::testing::Values(ServerCase{"TheMakers", nullptr, nullptr, "https://www.vantor.com"},
                      ServerCase{"ThePreferences", nullptr, "https://mirror.example/skrib/", "https://mirror.example/skrib"},
                      ServerCase{"TheVariableWins", "http://127.0.0.1:8080", "https://mirror.example", "http://127.0.0.1:8080"},
                      ServerCase{"NotAWebServer", nullptr, "file:///tmp", "https://www.vantor.com"}),
    [](const auto &info) { return std::string(info.param.name); });

struct DueCase {
    const char *name;
    QVariant checkForUpdates;  // invalid: absent
    // Kept relative to now, so that a case stays an hour or a day old whenever the test runs.
    std::optional<qint64> lastCheckSecsAgo;  // nothing: the value below instead
    QVariant lastCheck;        // invalid: absent
    bool due;
};

class DueTest : public TrayStoreTest, public ::testing::WithParamInterface<DueCase> {};

TEST_P(DueTest, TheCheckAtStartIsDueOnceADay)
{
    const QDateTime now = QDateTime::currentDateTime();
    if (GetParam().checkForUpdates.isValid())
        store().setValue(key::kCheckForUpdates, GetParam().checkForUpdates);
    // A negative number of seconds ago gives a time in the future (InTheFuture: 2 hours ahead).
    if (GetParam().lastCheckSecsAgo)
        store().setValue(key::kLastSoftwareUpdateCheck, now.addSecs(-*GetParam().lastCheckSecsAgo));
    else if (GetParam().lastCheck.isValid())
        store().setValue(key::kLastSoftwareUpdateCheck, GetParam().lastCheck);
    store().sync();
    // Written out and read back by a fresh QSettings, so values pass through the ini text form, as
    // a stored time would come back at start.
    const QSettings reread(store().fileName(), QSettings::IniFormat);
    EXPECT_EQ(updateCheckDue(reread, now), GetParam().due);
}

constexpr qint64 kHour = 60 * 60;

// A check is due only when checkForUpdates is set to 1. Given that, it is due if no check time is
// stored, or the stored one is a bare time of day, text that is no time, a future time, or a day
// old or more. An hour ago is not due, and an absent or zero switch is never due.
INSTANTIATE_TEST_SUITE_P(
    Stores, DueTest,
    ::testing::Values(DueCase{"NeverChecked", 1, std::nullopt, QVariant(), true},
                      // What first use writes: a time of day, no check yet.
                      DueCase{"FirstUse", 1, std::nullopt, QTime::currentTime(), true},
                      DueCase{"AnHourAgo", 1, kHour, QVariant(), false},
                      DueCase{"ADayAgo", 1, 24 * kHour, QVariant(), true},
                      DueCase{"InTheFuture", 1, -2 * kHour, QVariant(), true},
                      DueCase{"Unreadable", 1, std::nullopt, QStringLiteral("soon"), true},
                      DueCase{"SwitchedOff", 0, std::nullopt, QVariant(), false},
                      DueCase{"NotAskedFor", QVariant(), std::nullopt, QVariant(), false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
