/*
 * Runs a full-screen, frameless, always-on-top calibration window on one chosen screen. It lays
 * out the target markers, turns the monitor's stylus samples into taps through the tap collector,
 * and logs one tap per target in order. When every target has a tap, the taps are checked against
 * the targets. A target that does not fit is highlighted again, and its retap replaces only that
 * entry before the check runs again. When the taps fit, one calibration-data record goes to the
 * service, the screen index is stored in settings, and a farewell message quits after a delay; Tab
 * moves to another screen and starts over.
 */
#include "mainwindow.h"

#include "calibrationlayout.h"
#include "desktopmonitors.h"
#include "monitoridentity.h"
#include "recordtext.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skrib {

using client::SkribMonitor;

namespace {
// Board button number that quits the client at once in WenboardButtonSlot; other numbers are
// ignored.
constexpr int kCloseButton = 8;
// Height in pixels of each text row; the rows stack downward from a quarter of the screen height.
constexpr int kTextHeight = 25;
// The progress label sits on the row after these three, and the message label one row below that.
constexpr int kTextLines = 3;  // instructions, Esc and Tab hints; progress and messages below
// Settings key holding the index of the screen last calibrated; it is read at start and written
// only on a successful save.
const QString kScreenKey = QStringLiteral("Screen");

bool onWayland()
{
    return QGuiApplication::platformName() == QLatin1String("wayland");
}

// The desktop's monitors: RandR's on X11; on Wayland the compositor's
// outputs by the names it gives them (XWayland's RandR, which the mouse
// driver reads, gives the same), without an EDID, which Wayland clients
// are not told. Empty where neither can be read.
QList<RandrMonitor> desktopMonitors()
{
    // On X11 the RandR list of the X display is returned directly; apart from Wayland, any other
    // platform gets the empty list.
    if (const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return readRandrMonitors(x11->display());
    QList<RandrMonitor> monitors;
    if (!onWayland())
        return monitors;
    for (const QScreen *screen : QGuiApplication::screens()) {
        RandrMonitor monitor;
        monitor.geometry = screen->geometry();
        monitor.primary = screen == QGuiApplication::primaryScreen();
        monitor.name = monitor.label = screen->name();
        // The identity is built from the output name alone, with no EDID bytes (null pointer, zero
        // length).
        monitor.identity = monitorIdentity(nullptr, 0, monitor.name);
        monitors.append(monitor);
    }
    return monitors;
}
} // namespace

// All three flags are true: connect now, subscription format, and calibration mode, in which the
// monitor quits the program when it sees a palette-button stylus record.
MainWindow::MainWindow() : m_monitor(std::make_unique<SkribMonitor>(true, true, true))
{
    setObjectName(QStringLiteral("MainWindow"));
    resize(954, 617);
    setCentralWidget(new QWidget(this));
    // Set before any QSettings is made below, so the stored screen is read from and written to
    // this application's settings.
    QCoreApplication::setOrganizationName(QStringLiteral("Vantor"));
    QCoreApplication::setApplicationName(QStringLiteral("SkribCalibrationClient"));

    auto *exit = new QAction(QStringLiteral("Exit"), this);
    exit->setShortcut(Qt::Key_Escape);
    connect(exit, &QAction::triggered, qApp, &QApplication::quit);
    addAction(exit);
    auto *next = new QAction(QStringLiteral("NextScreen"), this);
    next->setShortcut(Qt::Key_Tab);
    connect(next, &QAction::triggered, this, &MainWindow::nextScreen);
    addAction(next);

    const int stored = QSettings().value(kScreenKey, -1).toInt();
    m_screenCount = int(QGuiApplication::screens().size());
    qDebug() << "screen count=" << m_screenCount;
    // With fewer than two screens, -1 makes targetScreen use the primary. A stored index out of
    // range falls back to 0, e.g. 2 when only two screens are left.
    if (m_screenCount < 2)
        m_screen = -1;
    else
        m_screen = (stored >= 0 && stored < m_screenCount) ? stored : 0;

    QPalette black = palette();
    black.setColor(QPalette::Window, QColor(0, 0, 0));
    setPalette(black);
    setAutoFillBackground(true);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);

    m_highlightPixmap = QPixmap(QStringLiteral(":images/target_yellow.png"));
    m_dotPixmap = QPixmap(QStringLiteral(":images/grey_dot.png"));
    m_donePixmap = QPixmap(QStringLiteral(":images/done_dot.png"));
    m_logo = new QLabel(this);
    m_logo->setPixmap(QPixmap(QStringLiteral(":images/Skrib_tech_logo.png")));
    m_logo->adjustSize();
    m_instructions = new QLabel(tr("<b>Using the Dozaraveive Stylus, tap each highlighted target.<b>"), this);
    m_escHint = new QLabel(tr("<b>Press Esc to cancel calibration.<b>"), this);
    m_tabHint = new QLabel(tr("<b>Press Tab to calibrate a different screen.<b>"), this);
    m_progress = new QLabel(this);
    m_message = new QLabel(this);
    for (QLabel *label : {m_progress, m_message}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        QPalette colours = label->palette();
        colours.setColor(QPalette::WindowText, label == m_message ? QColor(0xf9, 0xa8, 0x25) : QColor(Qt::white));
        label->setPalette(colours);
    }

    // The labels and markers are laid out before the window is placed and shown.
    layoutScreen();
    // A Wayland compositor puts a full-screen window on the output its
    // screen names; X11 goes by the geometry.
    setScreen(targetScreen());
    // Without a window manager a full-screen window keeps its default size:
    // the window is given its screen's geometry itself.
    showFullScreen();
    setGeometry(screenGeometry());

    // monitorReady fires on each subscription, so the calibrating flag is sent again after every
    // reconnect.
    connect(m_monitor.get(), &SkribMonitor::monitorReady, this, &MainWindow::notifyDriver);
    connect(m_monitor.get(), &SkribMonitor::stylusSample, this, &MainWindow::stylusSample);
    connect(this, &MainWindow::doneCalibrating, qApp, &QApplication::quit);
    connect(m_monitor.get(), &SkribMonitor::WenboardButton, this, &MainWindow::WenboardButtonSlot);
    connect(m_monitor.get(), &SkribMonitor::receiverConnected, this, &MainWindow::driverConnectedSlot);
    // Covers a subscription that was already in place before the connection above was made.
    if (m_monitor->isSubscribed())
        notifyDriver();

    // Hides the tool palette for the calibration; saveCalibration and the destructor send the
    // matching "supershow".
    m_palette.connectAndSend("superhide");
    activateWindow();
    raise();
    // The keyboard is grabbed so Esc and Tab reach this window's shortcuts; the cursor is hidden
    // because the input comes from the stylus.
    grabKeyboard();
    setCursor(Qt::BlankCursor);
}

MainWindow::~MainWindow()
{
    // Clears the service's calibrating flag; flush then waits up to a second for the bytes to be
    // written.
    sendCalibrating(false);
    m_monitor->flush();  // the program ends right after
    m_palette.send("supershow");
}

QScreen *MainWindow::targetScreen() const
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // An m_screen of -1, or one past the end of the list, gives the primary screen.
    return (m_screen >= 0 && m_screen < screens.size()) ? screens[m_screen] : QGuiApplication::primaryScreen();
}

QRect MainWindow::screenGeometry() const
{
    const QScreen *screen = targetScreen();
    // With no screen at all, a 1024×768 rectangle at the origin is used.
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

QPoint MainWindow::targetPosition(int index) const
{
    const QRect geometry = screenGeometry();
    int x = 0, y = 0;
    // The layout gives the target relative to the screen. Adding the screen's top-left makes it a
    // desktop position, e.g. (100,50) on a screen at (1920,0) gives (2020,50).
    calibrationLayoutTarget(kDefaultCalibrationLayout, index, geometry.width(), geometry.height(), x, y);
    return {geometry.left() + x, geometry.top() + y};
}

void MainWindow::layoutScreen()
{
    const QRect geometry = screenGeometry();
    qDebug() << "screen geometry:x=" << geometry.x() << ",y=" << geometry.y() << ",width=" << geometry.width()
             << ",height=" << geometry.height();
    setGeometry(geometry);

    // Everything from the previous screen is discarded: markers, logged taps, retap state and the
    // collector. A Tab part-way through therefore starts the calibration over.
    qDeleteAll(m_targets);
    m_targets.clear();
    m_count = 0;
    m_logged.clear();
    m_retapIndex = -1;
    m_collector = TapCollector();
    for (int i = 0; i < kTargetCount; ++i) {
        int tx = 0, ty = 0;
        calibrationLayoutTarget(kDefaultCalibrationLayout, i, geometry.width(), geometry.height(), tx, ty);
        std::printf("void MainWindow::layoutScreen() x:y %d:%d\n", tx, ty);
        m_targets.append(new QLabel(this));
        // Target 0 starts highlighted and the others are grey dots.
        setMarker(i, i == 0 ? m_highlightPixmap : m_dotPixmap);
    }
    std::fflush(stdout);

    QPalette white = m_instructions->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    const QFontMetrics metrics(m_instructions->font());
    const int W = geometry.width(), H = geometry.height();
    QLabel *labels[] = {m_instructions, m_escHint, m_tabHint};
    for (int i = 0; i < 3; ++i) {
        labels[i]->setPalette(white);
        const int s = metrics.horizontalAdvance(labels[i]->text());
        // The instructions label gets 10% more width than its measured text, e.g. 400 px becomes
        // 440 px; centring still uses the measured width.
        const int width = i == 0 ? int(s * 1.1) : s;
        // The rows go at H/4, H/4+25 and H/4+50; on a screen 1080 high that is 270, 295 and 320.
        labels[i]->setGeometry(W / 2 - s / 2, H / 4 + kTextHeight * i, width, kTextHeight);
    }
    m_instructions->show();
    m_escHint->show();
    // The Tab hint is shown only when there is more than one screen.
    m_tabHint->setVisible(m_screenCount > 1);
    m_progress->setGeometry(0, H / 4 + kTextHeight * kTextLines, W, kTextHeight);
    m_message->setGeometry(0, H / 4 + kTextHeight * (kTextLines + 1), W, kTextHeight);
    m_message->clear();
    showProgress(0);

    int x5 = 0, y5 = 0, x8 = 0, y8 = 0;
    calibrationLayoutTarget(kDefaultCalibrationLayout, 5, W, H, x5, y5);
    calibrationLayoutTarget(kDefaultCalibrationLayout, 8, W, H, x8, y8);
    // Centred horizontally between targets 5 and 8, and vertically on target 5's row. Layout
    // positions are screen-relative, which matches the window's coordinates.
    m_logo->move((x5 + x8) / 2 - m_logo->width() / 2, y5 - m_logo->height() / 2);
    m_logo->show();
}

void MainWindow::setMarker(int index, const QPixmap &pixmap)
{
    // Centred on the target, in the window's own coordinates.
    const QPoint target = targetPosition(index) - screenGeometry().topLeft();
    const int tx = target.x(), ty = target.y();
    QLabel *marker = m_targets[index];
    marker->setPixmap(pixmap);
    // A 32×32 pixmap for the target at (100,50) is placed at (84,34).
    marker->setGeometry(tx + (-pixmap.width() / 2), ty + (-pixmap.height() / 2), pixmap.width(), pixmap.height());
    marker->show();
}

void MainWindow::showProgress(int target)
{
    // The target index is zero-based, so 0 shows "1 of 9".
    m_progress->setText(tr("%1 of %2").arg(target + 1).arg(kTargetCount));
    m_progress->show();
}

void MainWindow::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->show();
    std::printf("calibration: %s\n", qPrintable(text));
    std::fflush(stdout);
}

void MainWindow::stylusSample(int x, int y, bool down)
{
    // After the farewell no sample can log a tap, so nothing is saved or shown twice.
    if (m_finished)
        return;
    // Only the Stroke and Tap outcomes act here; any other outcome means the collector is still
    // gathering.
    const TapCollector::Result result = m_collector.add(x, y, down);
    if (result.outcome == TapCollector::Outcome::Stroke)
        showMessage(tr("That was a stroke: tap the target without moving the pen."));
    else if (result.outcome == TapCollector::Outcome::Tap)
        logXY(int(std::lround(result.position.x)), int(std::lround(result.position.y)));
}

void MainWindow::logXY(int x, int y)
{
    // Clears an earlier stroke or retap message.
    m_message->clear();
    // A retap overwrites only its own entry, leaves m_count alone, and runs the check again.
    if (m_retapIndex >= 0) {
        m_logged[m_retapIndex] = {x, y};
        setMarker(m_retapIndex, m_donePixmap);
        m_retapIndex = -1;
        checkTaps();
        return;
    }
    // Taps are appended in target order, so index k holds target k's tap.
    m_logged.append({x, y});
    const int k = m_count++;
    // The tapped target stays, marked done: the teacher sees the tap taken.
    if (k < m_targets.size())
        setMarker(k, m_donePixmap);
    // The next target is highlighted unless this was the last one.
    if (k + 1 < m_targets.size()) {
        setMarker(k + 1, m_highlightPixmap);
        showProgress(k + 1);
    }
    if (m_count == kTargetCount)
        checkTaps();
}

void MainWindow::checkTaps()
{
    // Pairs each logged tap in device units with its target's desktop position. All kTargetCount
    // entries of m_logged must already exist.
    std::vector<PlanePoint> taps, targets;
    for (int i = 0; i < kTargetCount; ++i) {
        taps.push_back({double(m_logged[i].first), double(m_logged[i].second)});
        const QPoint target = targetPosition(i);
        targets.push_back({double(target.x()), double(target.y())});
    }
    const TapCheckResult check = TapCheck::check(taps, targets);
    if (check.misfit) {
        // Only the misfit target is asked for again; the other taps are kept.
        m_retapIndex = *check.misfit;
        setMarker(m_retapIndex, m_highlightPixmap);
        showProgress(m_retapIndex);
        showMessage(tr("Tap this target again."));
        // The target is printed one-based, to match the progress label.
        std::printf("tap check: target %d again, %.1f px from the others' fit\n", m_retapIndex + 1,
                    check.leaveOneOut[std::size_t(m_retapIndex)]);
        std::fflush(stdout);
        return;
    }
    saveCalibration(check.accuracy);
}

void MainWindow::saveCalibration(double accuracy)
{
    const QRect geometry = screenGeometry();
    qDebug("logXY height: %d width: %d", geometry.width(), geometry.height());
    // Zero-initialised, so the monitor fields stay zero when describeMonitor finds no matching
    // monitor.
    SkribCommandRecord record{};
    record.calibration.code = SKRIB_COMMAND_CALIBRATION_DATA;
    for (int i = 0; i < kTargetCount; ++i) {
        qDebug("logXY x: %d y: %d", m_logged[i].first, m_logged[i].second);
        record.calibration.device[i][0] = m_logged[i].first;
        record.calibration.device[i][1] = m_logged[i].second;
        const QPoint target = targetPosition(i);
        record.calibration.screen[i][0] = target.x();
        record.calibration.screen[i][1] = target.y();
    }
    record.calibration.screenWidth = geometry.width();
    record.calibration.screenHeight = geometry.height();
    describeMonitor(geometry, record.calibration);
    // The whole record is passed; writeCommand copies at most one command block of it.
    m_monitor->writeCommand(SKRIB_COMMAND_CALIBRATION_DATA, &record, int(sizeof record));
    // Stored only on a successful save, so the next start opens on this screen.
    QSettings().setValue(kScreenKey, m_screen);
    m_palette.send("supershow");
    // A non-finite accuracy such as NaN gives the message without a number; otherwise it is
    // rounded, e.g. 3.6 shows as 4.
    farewell(std::isfinite(accuracy) ? tr("Calibration saved. Accuracy: %1 px").arg(std::lround(accuracy))
                                     : tr("Calibration saved."));
}

// The monitor the targets were shown on, so the calibration follows it when
// the desktop is re-arranged; left out (all zero) where the desktop's
// monitors cannot be read (no X display): the calibration then keeps to the
// whole desktop.
void MainWindow::describeMonitor(const QRect &geometry, SkribCalibrationDataCommand &record) const
{
    // The monitor is matched by exact equality of its geometry with the calibrated screen's; the
    // first match is used.
    const QList<RandrMonitor> monitors = desktopMonitors();
    const auto shown = std::find_if(monitors.begin(), monitors.end(),
                                    [&geometry](const RandrMonitor &m) { return m.geometry == geometry; });
    if (shown == monitors.end()) {
        qWarning() << "the monitor at" << geometry << "is not among the desktop's; the calibration keeps to the desktop";
        return;
    }
    record.monitorX = geometry.x();
    record.monitorY = geometry.y();
    record.monitorWidth = geometry.width();
    record.monitorHeight = geometry.height();
    record.monitorCount = int(monitors.size());
    putRecordText(record.monitorIdentity, shown->identity);
    putRecordText(record.monitorName, shown->label);
    std::printf("calibration: made on monitor %s (%s)\n", qPrintable(shown->label), qPrintable(shown->identity));
    std::fflush(stdout);
}

void MainWindow::farewell(const QString &text)
{
    // m_finished is set first, so later samples and receiver reports are ignored. After
    // kFarewellMs (2.5 s), doneCalibrating quits the application.
    m_finished = true;
    m_progress->hide();
    showMessage(text);
    QTimer::singleShot(kFarewellMs, this, &MainWindow::doneCalibrating);
}

void MainWindow::WenboardButtonSlot(int button)
{
    if (button == kCloseButton)
        QApplication::quit();
}

void MainWindow::nextScreen()
{
    // Cycles 0, 1, …, count−1, then back to 0; from -1 with a single screen it moves to 0.
    m_screen = m_screen + 1 >= m_screenCount ? 0 : m_screen + 1;
    qDebug() << "set screen:" << m_screen << " of " << m_screenCount;
    // The taps made so far are discarded along with the old layout.
    layoutScreen();
    // A Wayland client cannot move its window; the compositor shows it
    // again full screen on the output asked for.
    if (onWayland()) {
        // Hidden first, so that showFullScreen places the window on the newly set screen.
        hide();
        setScreen(targetScreen());
        showFullScreen();
    }
}

void MainWindow::notifyDriver()
{
    sendCalibrating(true);
}

void MainWindow::sendCalibrating(bool calibrating)
{
    SkribCommandRecord record{};
    record.flag.code = SKRIB_COMMAND_CALIBRATING;
    // 1 turns calibrating on, 0 turns it off.
    record.flag.flag = calibrating ? 1 : 0;
    m_monitor->writeCommand(SKRIB_COMMAND_CALIBRATING, &record, int(sizeof record));
}

void MainWindow::driverConnectedSlot(bool connected)
{
    // A connect is only noted; it decides which message a later loss shows.
    if (connected) {
        m_receiverSeen = true;
        return;
    }
    // A disconnect before the calibration finishes ends it without saving.
    if (m_finished)
        return;
    farewell(m_receiverSeen ? tr("The receiver was lost: the calibration ended without saving.")
                            : tr("No receiver is connected: connect it, then calibrate again."));
}

} // namespace skrib
