// Starting the suite's programs for the end-to-end tests: a recording made
// from a description, the service reading it, and the programs on a display.
#pragma once

#include "calibrationlayout.h"
#include "loopbackclient.h"
#include "recordlayout.h"
#include "recording_synth.h"
#include "serviceprocess.h"
#include "xvfbserver.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace skrib::test {

inline std::string readDescription(const char *path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the recording a description gives into the test's folder; its path.
inline QString synthesizeRecording(const SuiteEnvironment &environment, const std::string &description,
                                   const QString &name)
{
    const auto synth = vantor::SynthesizeRecording(description);
    EXPECT_EQ(synth.error, "");
    const QString path = environment.root() + QLatin1Char('/') + name;
    EXPECT_TRUE(vantor::WriteRecording(path.toStdString(), synth.records));
    return path;
}

// The calibration a user would have made for the description's board: the
// nine targets of a 1024 x 768 screen, tapped where the projector puts them.
inline void storeCalibrationFor(const SuiteEnvironment &environment, const std::string &description)
{
    QDir().mkpath(QFileInfo(environment.driverSettingsFile()).path());
    QSettings settings(environment.driverSettingsFile(), QSettings::NativeFormat);
    for (int i = 0; i < kCalibrationPointCount; ++i) {
        int sx = 0, sy = 0;
        calibrationLayoutTarget(0, i, 1024, 768, sx, sy);
        double bx = 0, by = 0;
        ASSERT_TRUE(vantor::ScreenPointToBoard(description, sx, sy, &bx, &by));
        settings.setValue(QStringLiteral("point%1").arg(i + 1),
                          QStringLiteral("%1, %2, %3, %4").arg(bx, 0, 'f', 3).arg(by, 0, 'f', 3).arg(sx).arg(sy));
    }
    settings.setValue("CalibratedScreenWidth", "1024");
    settings.setValue("CalibratedScreenHeight", "768");
    settings.setValue("settings_initialized", true);
}

// What the drawing window saw of the pointer, one event a line.
struct PointerEvent {
    QString kind;
    int button = 0, x = 0, y = 0;
};

inline std::vector<PointerEvent> parsePointerEvents(const QString &log)
{
    std::vector<PointerEvent> events;
    for (const QString &line : log.split('\n')) {
        const QStringList w = line.split(' ');
        if ((w[0] == "press" || w[0] == "release") && w.size() == 4)
            events.push_back({w[0], w[1].toInt(), w[2].toInt(), w[3].toInt()});
        else if (w[0] == "motion" && w.size() == 3)
            events.push_back({w[0], 0, w[1].toInt(), w[2].toInt()});
    }
    return events;
}

// Only the events of one kind ("press", "release", "motion"), in order.
inline std::vector<PointerEvent> eventsOfKind(const std::vector<PointerEvent> &events, const QString &kind)
{
    std::vector<PointerEvent> chosen;
    std::copy_if(events.begin(), events.end(), std::back_inserter(chosen),
                 [&kind](const PointerEvent &e) { return e.kind == kind; });
    return chosen;
}

// Starts one of the suite's programs with that environment.
inline std::unique_ptr<ProgramProcess> startProgram(const SuiteEnvironment &environment, const QString &program,
                                                    const QProcessEnvironment &env, const QStringList &arguments = {})
{
    auto process = std::make_unique<ProgramProcess>(environment, program);
    process->setEnvironment(env);
    EXPECT_TRUE(process->start(arguments));
    return process;
}

// The pen driver service with a recording in place of the receiver.
inline std::unique_ptr<ProgramProcess> startServiceOn(const SuiteEnvironment &environment, const QString &recording,
                                                      QProcessEnvironment env)
{
    env.insert("SKRIB_WBAPI_PORT", "file:" + recording);
    return startProgram(environment, QStringLiteral(SKRIB_DRIVER_PATH), env, {"-exec"});
}

// The drawing window, ready for the pointer.
inline std::unique_ptr<ProgramProcess> startDrawingWindow(const SuiteEnvironment &environment,
                                                          const QProcessEnvironment &env)
{
    auto window = startProgram(environment, QStringLiteral(SKRIB_DRAW_WINDOW_PATH), env);
    EXPECT_TRUE(window->waitForOutput("ready"));
    return window;
}

// The suite on a display while the user calibrates: the drawing window, the
// service on the recording, the mouse driver and, once the service has
// found its "receiver" (the client ends when told there is none), the
// calibration client.
struct CalibratingSuite {
    std::unique_ptr<ProgramProcess> window, service, mouse, calibration;
};

inline CalibratingSuite startCalibratingSuite(const SuiteEnvironment &environment, const XvfbServer &x,
                                              const QString &recording)
{
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", x.display());
    env.insert("TMPDIR", environment.root());
    CalibratingSuite suite;
    suite.window = startDrawingWindow(environment, env);
    suite.service = startServiceOn(environment, recording, env);
    suite.mouse = startProgram(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH), env);
    if (suite.service->waitForOutput("connected:  YES", 15000))
        suite.calibration = startProgram(environment, QStringLiteral(SKRIB_CALIBRATION_PATH), env);
    else
        ADD_FAILURE() << "no receiver: " << suite.service->output().right(1500).toStdString();
    return suite;
}

// What a subscribed client receives while the service plays a recording: the
// position records, whether the receiver connected, and whether its loss
// (the recording's end) came before a wait of timeoutMs.
struct ReceivedStrokes {
    std::vector<FramedRecord> positions;
    bool connected = false;
    bool lost = false;
};

inline ReceivedStrokes readUntilReceiverLost(LoopbackClient &client, int timeoutMs = 15000)
{
    ReceivedStrokes received;
    while (auto record = client.readRecord(timeoutMs)) {
        if (record->type == SKRIB_EVENT_POSITION)
            received.positions.push_back(*record);
        if (record->type == SKRIB_EVENT_STATUS && record->word(status::kConnected) == 1)
            received.connected = true;
        if (record->type == SKRIB_EVENT_STATUS && received.connected && record->word(status::kConnected) == 0) {
            received.lost = true;
            break;
        }
    }
    return received;
}

} // namespace skrib::test
