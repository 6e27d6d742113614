// The calibration client's window: nine targets full screen on one screen;
// each tap advances to the next target (a stroke is refused with a hint).
// After the ninth the taps are checked against each other: one that does
// not fit is asked for again; then the tap positions and the targets'
// screen positions go to the service in one calibration-data block, and the
// window says so, with the calibration's accuracy, before it closes. A
// missing or lost receiver is said too before the window closes.
//
// Threads: main thread.
#pragma once

#include "protocol.h"

#include "palettelink.h"
#include "skribmonitor.h"
#include "tapcollector.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPixmap>

#include <memory>

class QLabel;
class QScreen;

namespace skrib {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kTargetCount = 9;
    // How long the last word (saved, or why nothing was) stays readable.
    static constexpr int kFarewellMs = 2500;

    MainWindow();
    ~MainWindow() override;

signals:
    void doneCalibrating();

private slots:
    void logXY(int x, int y);
    void stylusSample(int x, int y, bool down);
    void WenboardButtonSlot(int button);
    void nextScreen();
    void notifyDriver();
    void driverConnectedSlot(bool connected);

private:
    void layoutScreen();
    // The screen the targets are shown on: the chosen one, else the primary.
    QScreen *targetScreen() const;
    QRect screenGeometry() const;
    QPoint targetPosition(int index) const;  // absolute desktop position
    void setMarker(int index, const QPixmap &pixmap);
    void showProgress(int target);
    void showMessage(const QString &text);
    void checkTaps();
    void saveCalibration(double accuracy);
    void describeMonitor(const QRect &geometry, SkribCalibrationDataCommand &record) const;
    void farewell(const QString &text);
    void sendCalibrating(bool calibrating);

    std::unique_ptr<client::SkribMonitor> m_monitor;
    QList<QLabel *> m_targets;
    QList<QPair<int, int>> m_logged;
    int m_count = 0;
    int m_retapIndex = -1;  // the target asked for again
    bool m_finished = false;  // saved, or ended for want of a receiver
    bool m_receiverSeen = false;
    TapCollector m_collector;
    QPixmap m_highlightPixmap;
    QPixmap m_dotPixmap;
    QPixmap m_donePixmap;
    PaletteLink m_palette;
    QLabel *m_logo = nullptr;
    QLabel *m_instructions = nullptr;
    QLabel *m_escHint = nullptr;
    QLabel *m_tabHint = nullptr;
    QLabel *m_progress = nullptr;
    QLabel *m_message = nullptr;
    int m_screen = -1;
    int m_screenCount = 1;
};

} // namespace skrib
