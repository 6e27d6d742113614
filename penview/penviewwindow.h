// The pen view's window: the board (BoardCanvas) beside what a technician
// reads: the last packet as the receiver sent it and as it was decoded and
// judged, the rates and counts, the receiver, the stored calibration's
// errors, and "Record". Redrawn when the pen brings news, at most 25 times
// a second (and never above the screen's refresh rate); at rest only the
// time since the last packet ticks, once a second, then every 5 s.
//
// Threads: the GUI thread.
#pragma once

#include "boardcanvas.h"
#include "pendiagnosticsmodel.h"
#include "penrecorder.h"
#include "skribmonitor.h"

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace skrib::penview {

class PenViewWindow : public QWidget {
    Q_OBJECT
public:
    PenViewWindow(client::SkribMonitor &link, PenDiagnosticsModel &model, PenRecorder &recorder,
                  const QString &recordingFolder, QWidget *parent = nullptr);

    // The texts as shown, for tests and for a terminal's reader.
    QString packetText() const;
    QString countsText() const;
    QString receiverText() const;
    QString calibrationText() const;

private:
    void modelChanged();
    void redraw();
    void tick();
    void record();
    void loadCalibration();

    client::SkribMonitor &m_link;
    PenDiagnosticsModel &m_model;
    PenRecorder &m_recorder;
    QString m_recordingFolder;
    std::vector<StoredCalibrationPoint> m_calibration;
    BoardCanvas *m_canvas;
    QLabel *m_packet, *m_counts, *m_receiver, *m_calibrationLabel, *m_recording;
    QPushButton *m_recordButton;
    QTimer m_frame;  // one redraw per frame at most
    QTimer m_tick;   // the time since the last packet
};

} // namespace skrib::penview
