// The board as the pen view draws it, in board units: the decoded positions
// of the last seconds as dots coloured by the filter's decision, the
// filtered stroke as a line over them, and the stored calibration's points
// with the outline of the screen they span and an arrow from each tap to
// where the other points' map wants it.
//
// Threads: the GUI thread.
#pragma once

#include "pendiagnosticsmodel.h"
#include "storedcalibration.h"

#include <QColor>
#include <QWidget>

class QPainter;

#include <vector>

namespace skrib::penview {

class BoardCanvas : public QWidget {
    Q_OBJECT
public:
    BoardCanvas(const PenDiagnosticsModel &model, QWidget *parent = nullptr);
    void setCalibration(std::vector<StoredCalibrationPoint> points);
    static QColor colourOf(const PacketView &packet);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawLegend(QPainter &painter) const;

    const PenDiagnosticsModel &m_model;
    std::vector<StoredCalibrationPoint> m_calibration;
};

} // namespace skrib::penview
