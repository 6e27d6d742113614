// The pen view's window on a virtual display, on the real service and a
// simulated receiver drawing the troubled stroke: what a technician reads
// in its panels, the mouse driver's pointer events as the service passes
// them on, and Record.
#include "loopbackclient.h"
#include "penviewonservice.h"
#include "penviewwindow.h"
#include "recordtext.h"
#include "xwindows.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

using namespace skrib;
using namespace skrib::penview;
using namespace skrib::test;

namespace {

// The window exists before its link connects, as the program makes it.
class PenViewWindowOnTheService : public PenViewWithTheService {
protected:
    void SetUp() override
    {
        window = std::make_unique<PenViewWindow>(link, model, recorder, documents);
        window->resize(1100, 700);
        window->show();
        PenViewWithTheService::SetUp();
    }

    // A panel's text as shown, by the panel's title.
    QString panel(const QString &title) const
    {
        for (const QGroupBox *box : window->findChildren<QGroupBox *>())
            if (box->title() == title)
                return box->findChild<QLabel *>()->text();
        return QStringLiteral("no panel %1").arg(title);
    }
    bool panelShows(const QString &title, const QString &text, int timeoutMs = 3000)
    {
        return waitFor([&] { return panel(title).contains(text); }, timeoutMs);
    }

    QString documents = environment.root() + "/Documents";
    std::unique_ptr<PenViewWindow> window;
};

TEST_P(PenViewWindowOnTheService, ThePanelsSayWhatCameAndWhatTheMouseDriverDid)
{
    const XClient screen(qEnvironmentVariable("DISPLAY"));
    EXPECT_TRUE(screen.waitFor([](const XWindow &w) { return w.viewable && w.name == "Skrib Pen View"; }, 5000));
    EXPECT_TRUE(panelShows("Receiver", "serial number: SIM-2650-000001")) << panel("Receiver").toStdString();
    EXPECT_TRUE(panel("Receiver").contains("link: serial line")) << panel("Receiver").toStdString();
    EXPECT_TRUE(panel("Receiver").contains("pen battery: good")) << panel("Receiver").toStdString();
    EXPECT_EQ(panel("Calibration"), "not calibrated");
    EXPECT_EQ(panel("Last packet"), "none yet");

    ASSERT_TRUE(draw());
    EXPECT_TRUE(panelShows("Rates and counts", "packets 187: samples 185, invalid 1, dropped by the decoding 1"))
        << panel("Rates and counts").toStdString();
    EXPECT_TRUE(panel("Rates and counts").contains("pointer: the mouse driver has told of no events yet"));
    // The last packet: two distances that make no triangle with the bar.
    EXPECT_TRUE(panel("Last packet").startsWith("#187  09 04 00 04 00 00 60 00\ndistances: 1.00, 1.00\n"))
        << panel("Last packet").toStdString();
    EXPECT_TRUE(panel("Last packet").contains("decoded: dropped")) << panel("Last packet").toStdString();

    // The mouse driver tells the service its events; the view shows them.
    LoopbackClient mouseDriver;
    ASSERT_TRUE(mouseDriver.connectToService(10000));
    ASSERT_TRUE(mouseDriver.subscribe(SKRIB_FORMAT_SCREEN_PIXELS, 0, "Skrib_Mouse_Driver"));
    SkribPointerEventsRecord told{};
    told.type = SKRIB_COMMAND_POINTER_EVENTS;
    told.moves = 120;
    told.presses = 2;
    told.releases = 2;
    told.x = 640;
    told.y = 360;
    told.timeUs = steadyNowUs();
    putRecordText(told.backEnd, QStringLiteral("uinput"));
    SkribCommandRecord command{};
    std::memcpy(command.bytes, &told, sizeof told);
    ASSERT_TRUE(mouseDriver.send(command));
    EXPECT_TRUE(panelShows("Rates and counts", "pointer (uinput): moves 120, presses 2, releases 2\nlast at 640, 360, "))
        << panel("Rates and counts").toStdString();
}

// Record, as a technician clicks it: a recording of the packets in the
// user's documents, for the user alone.
TEST_P(PenViewWindowOnTheService, RecordWritesTheStrokeToTheDocuments)
{
    QPushButton *record = nullptr;
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == "Record")
            record = button;
    ASSERT_TRUE(record);
    record->click();
    EXPECT_FALSE(record->isEnabled());
    ASSERT_TRUE(recorder.isRecording());
    // What the recording holds is the replay test's; here, what the window
    // does with it.
    ASSERT_TRUE(play());
    if (!waitFor([&] { return recorder.packetsWritten() >= packetCount; }, 10000))
        std::printf("recorded %d of %d packets (%s)\n", recorder.packetsWritten(), packetCount, sequencesHeld().c_str());
    ASSERT_GT(recorder.packetsWritten(), packetCount / 2);
    recorder.stop();  // not 30 s
    EXPECT_TRUE(record->isEnabled());
    const QString path = recorder.path();
    EXPECT_TRUE(path.startsWith(documents + "/pen-")) << path.toStdString();
    const QString said = QStringLiteral("Recorded %1 packets to %2").arg(recorder.packetsWritten()).arg(path);
    const QList<QLabel *> labels = window->findChildren<QLabel *>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [&](const QLabel *l) { return l->text() == said; }))
        << said.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, off_t(recorder.packetsWritten() * sizeof(vantor::PacketRecord)));
}

INSTANTIATE_TEST_SUITE_P(Distances, PenViewWindowOnTheService, ::testing::Values("distance"),
                         [](const auto &info) { return info.param; });

} // namespace
