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
#include <QPixmap>
#include <QWidget>

#include <array>
#include <vector>

class QPainter;

namespace skrib::penview {

class BoardCanvas : public QWidget {
    Q_OBJECT
public:
    BoardCanvas(const PenDiagnosticsModel &model, QWidget *parent = nullptr);
    void setCalibration(std::vector<StoredCalibrationPoint> points);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // A dot of each colour, drawn once: a thousand dots a frame are copied,
    // not drawn.
    static constexpr int kDotKinds = kDecisionCount + 1;  // the decisions, and not judged yet
    static int dotKind(const PacketView &packet);
    static QColor colourOf(int dotKind);
    const QPixmap &dot(int kind);

    // The legend under the board, drawn once (its texts shaped once).
    void drawLegend(QPainter &painter);
    const QPixmap &legend();

    const PenDiagnosticsModel &m_model;
    std::vector<StoredCalibrationPoint> m_calibration;
    std::array<QPixmap, kDotKinds> m_dots;
    QPixmap m_legend;
};

} // namespace skrib::penview
