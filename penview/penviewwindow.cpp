/*
 * Builds the pen view's window: the board canvas beside panels for the last packet, the counts,
 * the receiver and the calibration, and a Record button. Model and monitor news only arm a
 * single-shot frame timer. Any number of changes within one frame interval thus lead to one
 * redraw, which rebuilds the four texts and repaints the canvas. A separate tick timer refreshes
 * the counts alone and slows when packets stop. The link, model and recorder are held by reference
 * and must outlive the window.
 */
#include "penviewwindow.h"

#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace skrib::penview {

namespace {
// The time since the last packet: each second while the pen was just there,
// then every few seconds (a view left open on a quiet board stays quiet).
constexpr int kTickMs = 1000;
// Used while no packet has come, or once the last is more than ten seconds old.
constexpr int kQuietTickMs = 5000;
constexpr std::int64_t kQuietAfterUs = 10'000'000;
// A person reads numbers and follows dots at far less than a screen's
// refresh rate; the view redraws at most this often, or the screen's rate
// where that is lower.
constexpr double kMostRedrawsASecond = 25;

// Sets a label's text only when it changed (each change lays it out again).
void setTextIfChanged(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}

// A panel whose text changes with each packet is not selectable: a
// selectable label keeps a text document it rebuilds at every change, the
// most of the view's work while the pen draws.
enum class Selectable { kNo, kYes };

QLabel *panel(QVBoxLayout *column, const QString &title, Selectable selectable, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *label = new QLabel(box);
    label->setTextFormat(Qt::PlainText);
    if (selectable == Selectable::kYes)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(320);
    (new QVBoxLayout(box))->addWidget(label);
    column->addWidget(box);
    return label;
}

QString hex(const std::array<std::uint8_t, 8> &bytes)
{
    QStringList words;
    for (std::uint8_t b : bytes)
        words << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return words.join(QLatin1Char(' '));
}
} // namespace

PenViewWindow::PenViewWindow(client::SkribMonitor &link, PenDiagnosticsModel &model, PenRecorder &recorder,
                             const QString &recordingFolder, QWidget *parent)
    : QWidget(parent), m_link(link), m_model(model), m_recorder(recorder), m_recordingFolder(recordingFolder)
{
    setWindowTitle(tr("Skrib Pen View"));
    m_canvas = new BoardCanvas(model, this);
    auto *side = new QVBoxLayout;
    m_packet = panel(side, tr("Last packet"), Selectable::kNo, this);
    m_counts = panel(side, tr("Rates and counts"), Selectable::kNo, this);
    m_receiver = panel(side, tr("Receiver"), Selectable::kYes, this);
    m_calibrationLabel = panel(side, tr("Calibration"), Selectable::kYes, this);
    m_recordButton = new QPushButton(tr("Record"), this);
    m_recordButton->setToolTip(tr("Writes the receiver's packets of the next 30 s to a recording"));
    m_recording = new QLabel(this);
    m_recording->setTextFormat(Qt::PlainText);
    m_recording->setWordWrap(true);
    side->addWidget(m_recordButton);
    side->addWidget(m_recording);
    side->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_canvas, 1);
    layout->addLayout(side);

    const QScreen *screen = QGuiApplication::primaryScreen();
    // No screen, or a screen reporting 1 Hz or less, counts as 25. A 60 Hz screen gives min(60,
    // 25) = 25, and a 20 Hz one gives 20.
    const double hz = std::min(screen && screen->refreshRate() > 1 ? screen->refreshRate() : kMostRedrawsASecond,
                               kMostRedrawsASecond);
    m_frame.setSingleShot(true);
    // Rounded up so redraws never come faster than the rate: 1000 / 25 = 40 ms, and 1000 / 24
    // gives 42 ms.
    m_frame.setInterval(int(std::ceil(1000 / hz)));
    connect(&m_frame, &QTimer::timeout, this, &PenViewWindow::redraw);
    connect(&m_tick, &QTimer::timeout, this, &PenViewWindow::tick);
    m_tick.start(kTickMs);
    connect(&m_model, &PenDiagnosticsModel::changed, this, &PenViewWindow::modelChanged);
    // Each time the monitor is ready, the device info and power mode are asked for again and the
    // calibration is read again from the service's settings.
    connect(&m_link, &client::SkribMonitor::monitorReady, this, [this] {
        m_link.refreshDeviceInfo();
        m_link.refreshPowerDownMode();
        loadCalibration();
    });
    // These answers change the receiver panel, so they go through the same single redraw as model
    // changes.
    for (auto news : {&client::SkribMonitor::deviceInfoUpdated, &client::SkribMonitor::powerDownModeUpdated,
                      &client::SkribMonitor::statusUpdated, &client::SkribMonitor::hardwareInfoUpdated})
        connect(&m_link, news, this, &PenViewWindow::modelChanged);
    connect(m_recordButton, &QPushButton::clicked, this, &PenViewWindow::record);
    // Also runs when the recorder stops itself at the time limit or after a write error. start()
    // clears the error, so a non-empty one belongs to this recording.
    connect(&m_recorder, &PenRecorder::finished, this, [this](const QString &path, int packets) {
        m_recordButton->setEnabled(true);
        if (!m_recorder.error().isEmpty())
            m_recording->setText(m_recorder.error());
        else
            m_recording->setText(packets == 1 ? tr("Recorded 1 packet to %1").arg(path)
                                              : tr("Recorded %1 packets to %2").arg(packets).arg(path));
    });
    // Also read here, before the monitor may be ready.
    loadCalibration();
    // Fills the texts at once instead of waiting for the first frame.
    redraw();
}

void PenViewWindow::loadCalibration()
{
    m_calibration = readStoredCalibration(serviceSettingsPath());
    m_canvas->setCalibration(m_calibration);
    // The calibration panel's text changed, so a redraw is scheduled.
    modelChanged();
}

void PenViewWindow::modelChanged()
{
    // A change while the timer runs is folded into the pending redraw. The first change starts the
    // interval, so a redraw comes at most one interval after it.
    if (!m_frame.isActive())
        m_frame.start();
}

void PenViewWindow::redraw()
{
    setTextIfChanged(m_packet, packetText());
    setTextIfChanged(m_counts, countsText());
    setTextIfChanged(m_receiver, receiverText());
    setTextIfChanged(m_calibrationLabel, calibrationText());
    m_canvas->update();
}

void PenViewWindow::tick()
{
    // Nothing new: only the time since the last packet moves.
    setTextIfChanged(m_counts, countsText());
    const auto since = m_model.sinceLastPacketUs(steadyNowUs());
    // With no packet yet, or more than 10 s since one, the tick comes every 5 s; otherwise every
    // second.
    const int interval = !since || *since > kQuietAfterUs ? kQuietTickMs : kTickMs;
    // Restarted only when the interval changes, since start() resets the countdown.
    if (m_tick.interval() != interval)
        m_tick.start(interval);
}

QString PenViewWindow::packetText() const
{
    if (m_model.packets().empty())
        return tr("none yet");
    const PacketView &p = m_model.packets().back();
    static const char *const kForms[] = {"distances", "position", "times"};
    // The form byte picks the name of the two measurements; the modulo keeps it within the three
    // names.
    QString text = tr("#%1  %2\n").arg(p.sequence).arg(hex(p.packet));
    text += tr("%1: %2, %3\n")
                .arg(QLatin1String(kForms[p.form % 3]))
                .arg(p.measurement1, 0, 'f', 2)
                .arg(p.measurement2, 0, 'f', 2);
    // The tip and buttons are read from a sample's status byte only.
    if (p.outcome == Outcome::kSample)
        text += tr("status 0x%1: tip %2, button 1 %3, button 2 %4\n")
                    .arg(p.status, 2, 16, QLatin1Char('0'))
                    .arg(p.tip ? tr("down") : tr("up"))
                    .arg(p.mainButton ? tr("pressed") : tr("released"))
                    .arg(p.secondaryButton ? tr("pressed") : tr("released"));
    else
        text += tr("status 0x%1\n").arg(p.status, 2, 16, QLatin1Char('0'));
    text += tr("decoded: %1").arg(QLatin1String(outcomeName(p.outcome)));
    // Only samples carry a position.
    if (p.outcome == Outcome::kSample)
        text += tr(" at %1, %2").arg(p.position.x(), 0, 'f', 1).arg(p.position.y(), 0, 'f', 1);
    // A packet the filter has not judged shows "not yet".
    text += tr("\nfilter: %1").arg(p.decision ? QLatin1String(decisionName(*p.decision)) : tr("not yet"));
    return text;
}

QString PenViewWindow::countsText() const
{
    const std::int64_t now = steadyNowUs();
    const PenDiagnosticsModel::Counts &c = m_model.counts();
    // The rate and the time since the last packet share one now, so they agree.
    QString text = tr("%1 packets a second\n").arg(m_model.packetsPerSecond(now));
    const auto since = m_model.sinceLastPacketUs(now);
    text += since ? tr("last packet %1 s ago\n").arg(double(*since) / 1e6, 0, 'f', 1) : tr("no packet yet\n");
    text += tr("packets %1: samples %2, invalid %3, dropped by the decoding %4\n")
                .arg(c.packets)
                .arg(c.outcomes[int(Outcome::kSample)])
                .arg(c.outcomes[int(Outcome::kInvalid)])
                .arg(c.outcomes[int(Outcome::kDropped)]);
    text += tr("filter: held %1, locked %2, rejected %3 (jumps %4, spikes %5)")
                .arg(c.decisions[int(Decision::kHeld)])
                .arg(c.decisions[int(Decision::kLocked)])
                .arg(c.rejections())
                .arg(c.decisions[int(Decision::kRejectedJump)])
                .arg(c.decisions[int(Decision::kRejectedSpike)]);
    const std::optional<PointerEventsView> &pointer = m_model.pointerEvents();
    // Until the first pointer events record, the text ends with this line.
    if (!pointer)
        return text + tr("\npointer: the mouse driver has told of no events yet");
    text += tr("\npointer (%1): moves %2, presses %3, releases %4\n")
                .arg(pointer->backEnd)
                .arg(pointer->moves)
                .arg(pointer->presses)
                .arg(pointer->releases);
    // The age is clamped at zero and shown in seconds with one decimal.
    text += tr("last at %1, %2, %3 s ago")
                .arg(pointer->last.x())
                .arg(pointer->last.y())
                .arg(double(std::max<std::int64_t>(0, now - pointer->timeUs)) / 1e6, 0, 'f', 1);
    return text;
}

QString PenViewWindow::receiverText() const
{
    // The service comes first: unsubscribed means nothing else is shown.
    if (!m_link.isSubscribed())
        return tr("the service is not running");
    const auto &status = m_link.status();
    // The status is held as 32-bit words, so the field's byte offset divided by four indexes it.
    if (!status[offsetof(SkribStatusRecord, connected) / sizeof(std::int32_t)])
        return tr("no receiver");
    static const char *const kLinks[] = {"USB", "USB", "serial line", "Bluetooth"};
    const std::int32_t link = m_link.interfaceType();
    const SkribHardwareInfo &hw = m_link.hardwareInfo();
    const SkribDeviceInfo &device = m_link.deviceInfo();
    QString text = tr("%1, firmware %2\n").arg(QLatin1String(hw.OEMName), QLatin1String(hw.fw));
    // A serial number whose first byte is zero is shown as not told.
    text += tr("serial number: %1\n").arg(hw.serialNumber[0] ? QLatin1String(hw.serialNumber) : tr("not told"));
    // Interface types outside 0 to 3 fall back to the first name.
    text += tr("link: %1\n").arg(QLatin1String(kLinks[link >= 0 && link < 4 ? link : 0]));
    text += tr("pen battery: %1\n").arg(device.batteryLow ? tr("low") : tr("good"));
    // Only this one mode value is shown as off; any other is shown as on.
    text += tr("power saving: %1").arg(m_link.powerDownMode() == 0xA1 ? tr("off (never switches off)")
                                                                      : tr("on (switches off when idle)"));
    return text;
}

QString PenViewWindow::calibrationText() const
{
    if (m_calibration.empty())
        return tr("not calibrated");
    QString text = tr("leave-one-out error of each point (px):\n");
    // Three values to a line; a non-finite error shows as none.
    for (std::size_t i = 0; i < m_calibration.size(); ++i)
        text += tr("%1: %2%3").arg(i + 1).arg(std::isfinite(m_calibration[i].leaveOneOut)
                                                  ? QString::number(m_calibration[i].leaveOneOut, 'f', 1)
                                                  : tr("none"),
                                              i % 3 == 2 ? QStringLiteral("\n") : QStringLiteral("   "));
    // Drops the newline or spaces left after the last point.
    return text.trimmed();
}

void PenViewWindow::record()
{
    // Makes the folder if it is missing; if it cannot be made, opening the file in start() fails
    // and that error is shown.
    QDir().mkpath(m_recordingFolder);
    // The name is to the second and start() refuses an existing file, so a second recording within
    // the same second fails instead of overwriting.
    const QString path = QDir(m_recordingFolder).filePath(PenRecorder::nameForNow());
    if (!m_recorder.start(path)) {
        m_recording->setText(m_recorder.error());
        return;
    }
    // Stays disabled until finished() arrives.
    m_recordButton->setEnabled(false);
    m_recording->setText(tr("Recording to %1 (30 s)").arg(path));
}

} // namespace skrib::penview
