// Skrib_Calibration as a process on Xvfb, with a test playing the service on
// loopback and another playing the tool palette on its local socket.
#include "anotheruser.h"
#include "edidblock.h"
#include "loopbackclient.h"
#include "serviceprocess.h"
#include "testservice.h"
#include "xvfbserver.h"

#include <QDataStream>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace skrib;
using namespace skrib::test;

namespace {

// The client program's path, taken from a build-time macro.
const QString kClient = QStringLiteral(SKRIB_CALIBRATION_PATH);

class CalibrationClientTest : public ::testing::Test {
protected:
    // Starts the client on the given Xvfb display, failing the test if that server is not running.
    void start(XvfbServer &x, const QString &lang = QStringLiteral("en_US.UTF-8"))
    {
        ASSERT_TRUE(x.isRunning());
        start(QStringLiteral("DISPLAY"), x.display(), lang);
    }

    // The client on a display (DISPLAY) or on another Qt platform (QT_QPA_PLATFORM).
    void start(const QString &variable, const QString &value, const QString &lang = QStringLiteral("en_US.UTF-8"))
    {
        // The client runs with the suite's environment plus the platform variable, the chosen
        // LANG, and TMPDIR set to the suite's root, where the palette tests put their socket. Each
        // start reads the calibrating record with flag 1 and then the preferences-start record, so
        // a test's next read is its own.
        ASSERT_TRUE(service.isListening());
        client = std::make_unique<ProgramProcess>(environment, kClient);
        QProcessEnvironment env = environment.environment();
        env.insert(variable, value);
        env.insert("TMPDIR", environment.root());
        env.insert("LANG", lang);
        client->setEnvironment(env);
        ASSERT_TRUE(client->start({}));
        ASSERT_TRUE(service.waitForSubscription());
        // The subscription announces itself (monitorReady), and the window
        // tells the service it calibrates before the monitor's follow-up 18.
        const SkribCommandRecord calibrating = commandFrom(service.readFromClient(260));
        EXPECT_EQ(calibrating.code, SKRIB_COMMAND_CALIBRATING);
        EXPECT_EQ(calibrating.flag.flag, 1);
        EXPECT_EQ(netWord(commandFrom(service.readFromClient(260)).code), SKRIB_COMMAND_PREFERENCES_START);
    }

    // Sends one pen-down sample and then the lifting record at the same point, which TapCollector
    // takes as a tap there.
    void tap(int x, int y)
    {
        service.send(positionRecord(x, y, 1, false));
        service.send(positionRecord(x, y, 0, true));
    }

    // Sends a key press to the client's window through xdotool on the test's display; the result
    // is not checked, only waited for, up to five seconds.
    void pressKey(XvfbServer &x, const char *key)
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", x.display());
        xdotool.setProcessEnvironment(env);
        xdotool.start("xdotool", {"key", key});
        xdotool.waitForFinished(5000);
    }

    // The client's stored settings, read back to check which screen a calibration saved.
    QString settingsFile() const { return environment.configHome() + "/Vantor/SkribCalibrationClient.conf"; }

    SuiteEnvironment environment;
    TestService service;
    std::unique_ptr<ProgramProcess> client;
};

// The client prints each target's pixel as it lays out the screen. The nine positions go down one
// column before moving to the next, so x stays the same for three targets in a row.
TEST_F(CalibrationClientTest, TargetsStandAtTheirPixelsColumnByColumn)
{
    XvfbServer x;
    start(x);
    const char *expected[] = {"51:58", "51:384", "51:710", "512:58", "512:384", "512:710", "973:58", "973:384", "973:710"};
    QString positions;
    for (const QString &line : client->output().split('\n'))
        if (line.startsWith("void MainWindow::layoutScreen() x:y "))
            positions += line.mid(int(std::strlen("void MainWindow::layoutScreen() x:y "))) + " ";
    QString wanted;
    for (const char *e : expected)
        wanted += QString::fromLatin1(e) + " ";
    EXPECT_EQ(positions.toStdString(), wanted.toStdString());
}

// Taps on a 3x3 grid of device points in the same column-by-column order as the targets. The
// device and screen pairs come back in that order; the client exits with status 0, sends the
// calibrating record with flag 0, and stores -1 as its Screen setting.
TEST_F(CalibrationClientTest, NineTapsSendThePointPairsAndEndTheProgram)
{
    XvfbServer x;
    start(x);
    for (int i = 0; i < 9; ++i)
        tap(1000 + 1000 * (i / 3), 1000 + 1000 * (i % 3));
    const SkribCommandRecord points = commandFrom(service.readFromClient(260));
    ASSERT_EQ(points.code, SKRIB_COMMAND_CALIBRATION_DATA);
    const int screen[9][2] = {{51, 58}, {51, 384}, {51, 710}, {512, 58}, {512, 384}, {512, 710}, {973, 58}, {973, 384}, {973, 710}};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(points.calibration.device[i][0], 1000 + 1000 * (i / 3)) << i;
        EXPECT_EQ(points.calibration.device[i][1], 1000 + 1000 * (i % 3)) << i;
        EXPECT_EQ(points.calibration.screen[i][0], screen[i][0]) << i;
        EXPECT_EQ(points.calibration.screen[i][1], screen[i][1]) << i;
    }
    EXPECT_EQ(points.calibration.screenWidth, 1024);
    EXPECT_EQ(points.calibration.screenHeight, 768);
    EXPECT_EQ(client->waitForExit(5000), 0);
    const SkribCommandRecord ended = commandFrom(service.readFromClient(260));
    EXPECT_EQ(ended.code, SKRIB_COMMAND_CALIBRATING);
    EXPECT_EQ(ended.flag.flag, 0);
    EXPECT_EQ(QSettings(settingsFile(), QSettings::NativeFormat).value("Screen").toInt(), -1);
}

// The calibration names the monitor its targets were on, for the service to
// find it again when the desktop is re-arranged: by its EDID where its output
// has one, else by its name.
TEST_F(CalibrationClientTest, TheCalibrationNamesItsMonitor)
{
    // Each case runs its own Xvfb and client, and closes the service's link to that client before
    // the next case starts.
    const EdidBlock edid = edidBlock(12345);
    const struct {
        const char *what;
        bool withEdid;
        const char *identity, *name;
    } cases[] = {
        {"a monitor without EDID", false, "name screen", "screen"},
        {"a monitor with EDID", true, "EDID DEL A0B1 12345", "DELL U2415"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        XvfbServer x;
        if (c.withEdid)
            ASSERT_TRUE(x.setOutputEdid(edid.data(), edid.size()));
        start(x);
        for (int i = 0; i < 9; ++i)
            tap(1000 + 1000 * (i / 3), 1000 + 1000 * (i % 3));
        const SkribCalibrationDataCommand points = commandFrom(service.readFromClient(260)).calibration;
        ASSERT_EQ(points.code, SKRIB_COMMAND_CALIBRATION_DATA);
        EXPECT_STREQ(points.monitorIdentity, c.identity);
        EXPECT_STREQ(points.monitorName, c.name);
        EXPECT_EQ(QRect(points.monitorX, points.monitorY, points.monitorWidth, points.monitorHeight),
                  QRect(0, 0, 1024, 768));
        EXPECT_EQ(points.monitorCount, 1);
        EXPECT_EQ(client->waitForExit(5000), 0);
        service.closeClient();
    }
}

// The device point of a target's pixel on a board three units to a pixel;
// slipX moves the tap beside its target.
QPoint boardPoint(int target, int slipX = 0)
{
    // Example: target 4 at pixel (512,384) gives device (2536,1952); with slipX 30 the x becomes
    // 1000 + 3*542 = 2626, thirty pixels to the right of its target.
    const int screen[9][2] = {{51, 58}, {51, 384}, {51, 710}, {512, 58}, {512, 384}, {512, 710}, {973, 58}, {973, 384}, {973, 710}};
    return {1000 + 3 * (screen[target][0] + slipX), 800 + 3 * screen[target][1]};
}

// Eight taps lie exactly on the board's map and the centre one is 30 px off. The client names it
// as target 5, counting from one, shows the retry message, and sends nothing until that tap is
// redone. After the retap, every device point equals its exact board point and the accuracy shown
// is 0 px.
TEST_F(CalibrationClientTest, AMisplacedTapIsAskedForAgainAndTheNewTapIsSent)
{
    XvfbServer x;
    start(x);
    for (int i = 0; i < 9; ++i) {
        const QPoint p = boardPoint(i, i == 4 ? 30 : 0);  // the centre tapped 30 px to the right
        tap(p.x(), p.y());
    }
    ASSERT_TRUE(client->waitForOutput("tap check: target 5 again")) << client->output().toStdString();
    EXPECT_TRUE(client->output().contains("calibration: Tap this target again."));
    EXPECT_TRUE(service.readFromClient(260, 300).isEmpty());  // nothing sent yet

    const QPoint again = boardPoint(4);
    tap(again.x(), again.y());
    const SkribCommandRecord points = commandFrom(service.readFromClient(260));
    ASSERT_EQ(points.code, SKRIB_COMMAND_CALIBRATION_DATA);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(points.calibration.device[i][0], boardPoint(i).x()) << i;
        EXPECT_EQ(points.calibration.device[i][1], boardPoint(i).y()) << i;
    }
    EXPECT_TRUE(client->waitForOutput("calibration: Calibration saved. Accuracy: 0 px"));
    EXPECT_EQ(client->waitForExit(5000), 0);
}

// The stroke moves 60 units per sample, so by the second sample it is 120 units from the landing
// point, beyond TapCollector's 100. The lift then gives a stroke, no tap is counted, and the next
// nine taps still begin at target 0.
TEST_F(CalibrationClientTest, AStrokeIsRefusedAndTheTargetStays)
{
    XvfbServer x;
    start(x);
    // Down on the first target, then a stroke across the board.
    for (int step = 0; step <= 10; ++step)
        service.send(positionRecord(boardPoint(0).x() + 60 * step, boardPoint(0).y(), 1, false));
    service.send(positionRecord(boardPoint(0).x() + 600, boardPoint(0).y(), 0, true));
    ASSERT_TRUE(client->waitForOutput("calibration: That was a stroke"));

    for (int i = 0; i < 9; ++i)
        tap(boardPoint(i).x(), boardPoint(i).y());
    const SkribCommandRecord points = commandFrom(service.readFromClient(260));
    ASSERT_EQ(points.code, SKRIB_COMMAND_CALIBRATION_DATA);
    EXPECT_EQ(points.calibration.device[0][0], boardPoint(0).x());
    EXPECT_EQ(points.calibration.device[8][0], boardPoint(8).x());
    EXPECT_EQ(client->waitForExit(5000), 0);
}

// A status record with no receiver makes the client say so and exit with status 0.
TEST_F(CalibrationClientTest, WithoutAReceiverItSaysSoBeforeClosing)
{
    XvfbServer x;
    start(x);
    service.send(statusRecord(false));
    EXPECT_TRUE(client->waitForOutput("calibration: No receiver is connected"));
    EXPECT_EQ(client->waitForExit(5000), 0);
}

// With a receiver present, one tap is taken and then the receiver is reported gone. The client
// reports the loss, exits with status 0, and never saves a calibration.
TEST_F(CalibrationClientTest, AReceiverLostDuringCalibrationIsSaidBeforeClosing)
{
    XvfbServer x;
    start(x);
    service.send(statusRecord(true));
    tap(boardPoint(0).x(), boardPoint(0).y());
    service.send(statusRecord(false));
    EXPECT_TRUE(client->waitForOutput("calibration: The receiver was lost"));
    EXPECT_EQ(client->waitForExit(5000), 0);
    EXPECT_FALSE(client->output().contains("Calibration saved"));
}

// Three taps leave the calibration unfinished. Escape ends it with only the calibrating record
// with flag 0, and the palette receives the strings superhide and then supershow.
TEST_F(CalibrationClientTest, EscAfterThreeTapsSendsNoPointsButTheCalibratingEnd)
{
    // The tool palette, listening where the client looks for it.
    QLocalServer palette;
    ASSERT_TRUE(palette.listen(environment.root() + "/ToolPalette"));
    XvfbServer x;
    start(x);
    ASSERT_TRUE(waitFor([&] { return palette.hasPendingConnections(); }, 5000));
    QLocalSocket *link = palette.nextPendingConnection();

    for (int i = 0; i < 3; ++i)
        tap(1000 + 200 * i, 1000);
    // Gives the taps time to reach the client before Escape.
    pumpEvents(200);
    pressKey(x, "Escape");
    EXPECT_EQ(client->waitForExit(5000), 0);
    const SkribCommandRecord ended = commandFrom(service.readFromClient(260));
    EXPECT_EQ(ended.code, SKRIB_COMMAND_CALIBRATING);
    EXPECT_EQ(ended.flag.flag, 0);
    EXPECT_TRUE(service.readFromClient(260, 300).isEmpty());  // no points

    // The strings are read only once bytes have arrived or the link has closed, waiting up to two
    // seconds.
    waitFor([&] { return link->bytesAvailable() > 0 || link->state() != QLocalSocket::ConnectedState; }, 2000);
    QDataStream stream(link->readAll());
    char *first = nullptr, *second = nullptr;
    // QDataStream allocates each char string with new[], hence the delete[] calls below.
    stream >> first >> second;
    ASSERT_TRUE(first && second);
    EXPECT_STREQ(first, "superhide");
    EXPECT_STREQ(second, "supershow");
    delete[] first;
    delete[] second;
}

// A palette of this user's whose queue is full takes no connection: the
// client gives up on it within a second and starts as ever, instead of
// waiting for it.
TEST_F(CalibrationClientTest, APaletteThatTakesNoConnectionHoldsNothingUp)
{
    // The zeroed address supplies the terminator after the copied path.
    const QByteArray path = QFile::encodeName(environment.root() + "/ToolPalette");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    // The filler is non-blocking, so its connect returns at once although nobody accepts it; it
    // then takes up the listener's queue, which a backlog of 0 keeps minimal.
    const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);  // never taken

    XvfbServer x;
    start(x);  // the calibrating block comes as soon as the client subscribes
    // Waiting up to five seconds for the log line leaves room beyond the client's own give-up
    // time.
    EXPECT_TRUE(client->waitForOutput("did not take the connection", 5000)) << client->output().toStdString();
    ::close(filler);
    ::close(listener);
}

// Another account's socket where the palette listens learns nothing: the
// client sees whose it is and sends it nothing.
TEST_F(CalibrationClientTest, APaletteOfAnotherUserIsNotSpokenTo)
{
    // Skipped unless a listener can run under another account.
    if (!ForeignListener::isAvailable())
        GTEST_SKIP() << "needs root to listen as another user";
    // The suite's root is opened to every user so that the other account can create its socket
    // there.
    ASSERT_TRUE(QFile::setPermissions(environment.root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                              | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                              | QFileDevice::WriteOther | QFileDevice::ExeOther));
    // A small Python listener that accepts connections forever and prints how many bytes each one
    // sent in its first read, up to 100.
    const char *listen = "import socket, sys\n"
                         "s = socket.socket(socket.AF_UNIX)\n"
                         "s.bind(sys.argv[1])\n"
                         "s.listen(5)\n"
                         "print('listening', flush=True)\n"
                         "while True:\n"
                         "    c, _ = s.accept()\n"
                         "    print('received', len(c.recv(100)), flush=True)\n";
    auto foreign = startAsAnotherUser(environment, {"/usr/bin/python3", "-c", listen, environment.root() + "/ToolPalette"});
    ASSERT_TRUE(foreign->waitForOutput("listening", 10000)) << foreign->output().toStdString();

    XvfbServer x;
    start(x);
    // The client logs the socket owner's uid and that it will not use the socket.
    EXPECT_TRUE(client->waitForOutput("belongs to uid 65534, not to this user: not used", 5000))
        << client->output().toStdString();
    pressKey(x, "Escape");
    EXPECT_EQ(client->waitForExit(5000), 0);
    // It may see the connection come and go, never a byte.
    EXPECT_FALSE(foreign->output().contains(QRegularExpression("received [1-9]"))) << foreign->output().toStdString();
}

// Xvfb cannot show Qt two screens (its Xinerama heads all sit at 0,0 and its
// RandR takes no monitors), so the two screens are Qt's own virtual desktop.
struct ScreenCase {
    // The Screen value written to the settings before the client starts.
    int stored;
    // The x at which the expected calibration screen begins: 1024 for the right screen, 0 for the
    // left.
    int left;
};

class TwoScreensTest : public CalibrationClientTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(TwoScreensTest, StoredScreenChoosesWhereToCalibrate)
{
    {
        // The settings object is scoped so that it writes the value to disk before the client
        // starts.
        QSettings settings(settingsFile(), QSettings::NativeFormat);
        settings.setValue("Screen", GetParam().stored);
    }
    // Qt's offscreen platform reads this file as its screen layout: a 1024x768 screen at x 0, and
    // a 1280x800 screen beside it at x 1024.
    const QString config = environment.root() + "/screens.json";
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1024, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    start(QStringLiteral("QT_QPA_PLATFORM"), "offscreen:configfile=" + config);
    EXPECT_TRUE(client->waitForOutput(QStringLiteral("screen geometry:x= %1").arg(GetParam().left), 3000))
        << client->output().toStdString();
    EXPECT_TRUE(client->output().contains("screen count= 2"));

    // The targets are placed on that screen, and nine taps store it.
    for (int i = 0; i < 9; ++i)
        tap(1000 + 1000 * (i / 3), 1000 + 1000 * (i % 3));
    const SkribCommandRecord points = commandFrom(service.readFromClient(260));
    ASSERT_EQ(points.code, SKRIB_COMMAND_CALIBRATION_DATA);
    // The first target's x is its offset within the chosen screen plus that screen's left edge.
    // The screen width and the stored Screen index follow the same choice.
    EXPECT_EQ(points.calibration.screen[0][0], GetParam().left + (GetParam().left ? 64 : 51));
    EXPECT_EQ(points.calibration.screenWidth, GetParam().left ? 1280 : 1024);
    EXPECT_EQ(client->waitForExit(5000), 0);
    EXPECT_EQ(QSettings(settingsFile(), QSettings::NativeFormat).value("Screen").toInt(), GetParam().left ? 1 : 0);
}

// A stored 1 picks the right screen and keeps 1. A stored 5, beyond the two screens, falls back to
// the left screen and is stored as 0.
INSTANTIATE_TEST_SUITE_P(Stored, TwoScreensTest, ::testing::Values(ScreenCase{1, 1024}, ScreenCase{5, 0}));

// A Hong Kong locale loads the zh_TW catalogue, as the client's log shows.
TEST_F(CalibrationClientTest, HongKongChineseLoadsTheTraditionalCatalogue)
{
    XvfbServer x;
    start(x, QStringLiteral("zh_HK.UTF-8"));
    EXPECT_TRUE(client->output().contains("loaded translation \"calibrationClient_zh_TW\"")) << client->output().toStdString();
}

// An unknown locale names, in the log, the catalogue it could not find.
TEST_F(CalibrationClientTest, MissingCatalogueIsReported)
{
    XvfbServer x;
    start(x, QStringLiteral("xx_YY.UTF-8"));
    EXPECT_TRUE(client->output().contains("Couldn't load locale [xx_YY]: missing 'calibrationClient_xx_YY'"));
}

} // namespace
