// The calibration client's window: nine targets full screen on one screen;
// each tap the service reports advances to the next target, and after the
// ninth the tap positions and the targets' screen positions go to the
// service in one calibration-data block.
//
// Threads: main thread.
#pragma once

#include "palettelink.h"
#include "skribmonitor.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPixmap>

#include <memory>

class QLabel;

namespace skrib {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kTargetCount = 9;

    MainWindow();
    ~MainWindow() override;

signals:
    void doneCalibrating();

private slots:
    void logXY(int x, int y);
    void WenboardButtonSlot(int button);
    void nextScreen();
    void notifyDriver();
    void driverConnectedSlot(bool connected);

private:
    void layoutScreen();
    QRect screenGeometry() const;
    QPoint targetPosition(int index) const;  // absolute desktop position
    void sendCalibrating(bool calibrating);

    std::unique_ptr<client::SkribMonitor> m_monitor;
    QList<QLabel *> m_targets;
    QList<QPair<int, int>> m_logged;
    int m_count = 0;
    QPixmap m_highlightPixmap;
    QPixmap m_dotPixmap;
    PaletteLink m_palette;
    QLabel *m_logo = nullptr;
    QLabel *m_instructions = nullptr;
    QLabel *m_escHint = nullptr;
    QLabel *m_tabHint = nullptr;
    int m_screen = -1;
    int m_screenCount = 1;
};

} // namespace skrib
