// The calibration client as a native Wayland client on Weston: full screen
// on its output, the real service on a simulated receiver that the teacher
// taps, the calibration stored; on two outputs, Tab takes it to the other.
#include "calibrationlayout.h"
#include "simulator_process.h"
#include "suiteprocesses.h"
#include "westonserver.h"
#include "xwindows.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace skrib;
using namespace skrib::test;

namespace {

constexpr int kWidth = 1024, kHeight = 768;
const QRgb kBlack = qRgb(0, 0, 0);

// The nine taps of a teacher on a 1024 x 768 projected screen, target by
// target, for the simulated receiver to play.
std::string tapsDescription()
{
    std::string text = "screen 1024 768\nprojector -1500 400  1500 400  -1580 2650  1580 2650\nreceiver 0 0\n"
                       "rate 100\nunits screen\n";
    for (int i = 0; i < kCalibrationPointCount; ++i) {
        int x = 0, y = 0;
        calibrationLayoutTarget(kDefaultCalibrationLayout, i, kWidth, kHeight, x, y);
        text += "wait 300\ndown " + std::to_string(x) + " " + std::to_string(y) + "\nhold 80\nup\n";
    }
    return text;
}

// Whether the screenshot shows the calibration screen on the output whose
// left edge is at left: black, the first target highlighted, the others grey.
bool showsCalibration(const QImage &shot, int left)
{
    int x = 0, y = 0;
    calibrationLayoutTarget(kDefaultCalibrationLayout, 0, kWidth, kHeight, x, y);
    const QRgb first = shot.pixel(left + x, y);
    return shot.pixel(left + 5, kHeight - 5) == kBlack && shot.pixel(left + kWidth / 2, kHeight - 5) == kBlack
        && qRed(first) > 200 && qGreen(first) > 150 && qBlue(first) < 100;
}

class CalibrationOnWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!WestonServer::isAvailable())
            GTEST_SKIP() << "weston is not installed";
        recording = synthesizeRecording(environment, tapsDescription(), "taps.rec");
        ASSERT_TRUE(receiver.running());
        const auto path = receiver.readLine();
        ASSERT_TRUE(path);
        const ServiceOnSerialLine on = serviceOnSerialLine(environment.environment(), QString::fromStdString(*path));
        service = startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), on.environment, on.arguments);
        ASSERT_TRUE(service->waitForOutput("connected:  YES", 15000)) << service->output().right(1500).toStdString();
    }

    void startClient(const WestonServer &weston)
    {
        ASSERT_TRUE(weston.isRunning()) << weston.log().toStdString();
        QProcessEnvironment env = weston.clientEnvironment(environment.environment());
        env.insert("TMPDIR", environment.root());
        client = startProgram(environment, QStringLiteral(SKRIB_CALIBRATION_PATH), env);
    }

    // Waits until Weston shows the calibration on the output at left only
    // (another output's may take a moment to fade); the last screenshot is
    // at shotPath().
    bool waitUntilShownOnlyAt(const WestonServer &weston, int left, int outputs)
    {
        return waitFor(
            [&] {
                if (!weston.screenshot(shotPath()))
                    return false;
                const QImage shot(shotPath());
                for (int output = 0; output < outputs; ++output)
                    if (showsCalibration(shot, output * kWidth) != (output * kWidth == left))
                        return false;
                return true;
            },
            15000);
    }
    QString shotPath() const { return environment.root() + "/weston.png"; }

    // The teacher taps the nine targets; the client ends, the service stores.
    void tapTheTargets()
    {
        EXPECT_EQ(receiver.control("play " + recording.toStdString()).back(), "ok");
        EXPECT_EQ(client->waitForExit(30000), 0) << client->output().right(2000).toStdString();
        EXPECT_TRUE(client->output().contains("Calibration saved")) << client->output().right(2000).toStdString();
    }

    // The stored point pairs "board x, board y, screen x, screen y", first to ninth.
    QStringList storedPoints()
    {
        QStringList points;
        waitFor([&] {
            points.clear();
            QSettings stored(environment.driverSettingsFile(), QSettings::NativeFormat);
            for (int i = 1; i <= kCalibrationPointCount; ++i)
                if (stored.contains(QStringLiteral("point%1").arg(i)))
                    points << stored.value(QStringLiteral("point%1").arg(i)).toStringList().join(", ");
            return points.size() == kCalibrationPointCount;
        }, 10000);
        return points;
    }

    SuiteEnvironment environment;
    sim::SimulatorProcess receiver{SKRIB_RECEIVER_SIM_PATH, {"--set", "device-info=02 2D 00 03 01 19"}};
    QString recording;
    std::unique_ptr<ProgramProcess> service, client;
};

TEST_F(CalibrationOnWayland, OnHeadlessWestonTheNineTapsAreStored)
{
    WestonServer weston(kWidth, kHeight);
    startClient(weston);
    ASSERT_TRUE(waitUntilShownOnlyAt(weston, 0, 1)) << client->output().right(2000).toStdString();
    tapTheTargets();
    EXPECT_TRUE(client->output().contains("calibration: made on monitor headless (name headless)"))
        << client->output().right(2000).toStdString();
    const QStringList points = storedPoints();
    ASSERT_EQ(points.size(), kCalibrationPointCount) << service->output().right(2000).toStdString();
    for (int i = 0; i < kCalibrationPointCount; ++i) {
        int x = 0, y = 0;
        calibrationLayoutTarget(kDefaultCalibrationLayout, i, kWidth, kHeight, x, y);
        EXPECT_TRUE(points[i].endsWith(QStringLiteral(", %1, %2").arg(x).arg(y))) << points[i].toStdString();
    }
}

TEST_F(CalibrationOnWayland, TabTakesItToTheSecondOutput)
{
    XvfbServer x(2 * kWidth, kHeight);
    ASSERT_TRUE(x.isRunning());
    WestonServer weston(x, 2, kWidth, kHeight);
    startClient(weston);
    ASSERT_TRUE(waitUntilShownOnlyAt(weston, 0, 2)) << client->output().right(2000).toStdString();

    // The keyboard reaches Weston's focused client through any of its
    // outputs' windows.
    const XClient screen(x.display());
    const auto output = screen.find([](const XWindow &w) { return w.viewable && w.className == "Weston Compositor"; });
    ASSERT_TRUE(output) << "no window of Weston's";
    screen.focus(output->id);
    screen.key("Tab");
    ASSERT_TRUE(waitUntilShownOnlyAt(weston, kWidth, 2)) << client->output().right(2000).toStdString();

    tapTheTargets();
    EXPECT_TRUE(client->output().contains("calibration: made on monitor screen1 (name screen1)"))
        << client->output().right(2000).toStdString();
    EXPECT_EQ(storedPoints().size(), kCalibrationPointCount);
}

} // namespace
