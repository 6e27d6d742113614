#include "boardcanvas.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace skrib::penview {

namespace {
constexpr double kMargin = 60;  // board units around what is drawn
// The order of the outer calibration targets around the screen: the points
// are stored column by column, top to bottom.
constexpr int kOutline[] = {0, 3, 6, 7, 8, 5, 2, 1};
}

BoardCanvas::BoardCanvas(const PenDiagnosticsModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setMinimumSize(480, 360);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BoardCanvas::setCalibration(std::vector<StoredCalibrationPoint> points)
{
    m_calibration = std::move(points);
    update();
}

QColor BoardCanvas::colourOf(const PacketView &packet)
{
    if (!packet.decision)
        return QColor(150, 150, 150);
    switch (*packet.decision) {
    case Decision::kPassed:
        return QColor(40, 40, 40);
    case Decision::kHeld:
        return QColor(230, 150, 0);
    case Decision::kLocked:
        return QColor(30, 100, 220);
    case Decision::kRejectedJump:
        return QColor(220, 30, 30);
    case Decision::kRejectedSpike:
        return QColor(200, 0, 200);
    }
    return Qt::black;
}

void BoardCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);

    // What is drawn decides the scale: the calibration's screen and the pen's recent places.
    QRectF area;
    const auto include = [&area](QPointF p) { area = area.isNull() ? QRectF(p, QSizeF(1, 1)) : area.united(QRectF(p, QSizeF(1, 1))); };
    for (const StoredCalibrationPoint &c : m_calibration)
        include(c.board);
    for (const PacketView &p : m_model.packets())
        if (p.outcome == Outcome::kSample)
            include(p.position);
    for (const StrokePoint &s : m_model.stroke())
        include(s.position);
    if (area.isNull()) {
        painter.drawText(rect(), Qt::AlignCenter, tr("Waiting for the pen"));
        drawLegend(painter);
        return;
    }
    area.adjust(-kMargin, -kMargin, kMargin, kMargin);
    const double scale = std::min(width() / area.width(), height() / area.height());
    const QPointF origin(area.left() - (width() / scale - area.width()) / 2,
                         area.top() - (height() / scale - area.height()) / 2);
    const auto toWidget = [&](QPointF p) { return (p - origin) * scale; };

    // The calibration: the screen's outline through its outer targets, the
    // points, and the arrows of their leave-one-out errors.
    if (m_calibration.size() == 9) {
        QPolygonF outline;
        for (int i : kOutline)
            outline << toWidget(m_calibration[std::size_t(i)].board);
        painter.setPen(QPen(QColor(0, 150, 0), 1.5, Qt::DashLine));
        painter.drawPolygon(outline);
    }
    for (const StoredCalibrationPoint &c : m_calibration) {
        painter.setPen(QPen(QColor(0, 150, 0), 2));
        painter.drawEllipse(toWidget(c.board), 5, 5);
        if (c.hasForeseen)
            painter.drawLine(toWidget(c.board), toWidget(c.foreseen));
    }

    // The decoded positions, each coloured by the filter's decision.
    painter.setPen(Qt::NoPen);
    for (const PacketView &p : m_model.packets()) {
        if (p.outcome != Outcome::kSample)
            continue;
        painter.setBrush(colourOf(p));
        painter.drawEllipse(toWidget(p.position), 2.5, 2.5);
    }
    // The filtered stroke the service sent, pen-down runs as lines.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 170, 90), 2));
    QPainterPath path;
    bool drawing = false;
    for (const StrokePoint &s : m_model.stroke()) {
        if (s.down && drawing)
            path.lineTo(toWidget(s.position));
        else if (s.down)
            path.moveTo(toWidget(s.position));
        drawing = s.down;
    }
    painter.drawPath(path);
    drawLegend(painter);
}

void BoardCanvas::drawLegend(QPainter &painter) const
{
    const struct {
        QString text;
        QColor colour;
    } entries[] = {
        {tr("passed"), colourOf(PacketView{.decision = Decision::kPassed})},
        {tr("held"), colourOf(PacketView{.decision = Decision::kHeld})},
        {tr("locked"), colourOf(PacketView{.decision = Decision::kLocked})},
        {tr("rejected: jump"), colourOf(PacketView{.decision = Decision::kRejectedJump})},
        {tr("rejected: spike"), colourOf(PacketView{.decision = Decision::kRejectedSpike})},
        {tr("not judged yet"), colourOf(PacketView{})},
    };
    const QFontMetrics metrics(painter.font());
    int x = 8;
    const int y = height() - 8;
    for (const auto &e : entries) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(e.colour);
        painter.drawEllipse(QPointF(x + 4, y - metrics.ascent() / 2.0), 4, 4);
        painter.setPen(Qt::black);
        painter.drawText(x + 12, y, e.text);
        x += 12 + metrics.horizontalAdvance(e.text) + 14;
    }
    painter.setPen(QPen(QColor(0, 170, 90), 2));
    painter.drawLine(x, y - metrics.ascent() / 2, x + 16, y - metrics.ascent() / 2);
    painter.setPen(Qt::black);
    painter.drawText(x + 20, y, tr("filtered stroke"));
}

} // namespace skrib::penview
