/*
 * Paints the board view from the diagnostics model and the stored calibration. Each paint fits one
 * scale and origin around every calibration point, decoded sample and stroke point. It then draws
 * the calibration outline, circles and arrows, the sample dots, the stroke and the legend, in that
 * order. Dots and the legend are cached pixmaps, remade only when missing or when the device pixel
 * ratio changes; a font change also drops the legend. The model is held by reference and read on
 * every paint, so it must outlive the canvas.
 */
#include "boardcanvas.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace skrib::penview {

namespace {
// Added on each side of the fitted area before scaling, so points at the edge of what is drawn do
// not touch the widget's border.
constexpr double kMargin = 60;  // board units around what is drawn
constexpr double kDotRadius = 2.5;  // pixels
// The order of the outer calibration targets around the screen: the points
// are stored column by column, top to bottom.
constexpr int kOutline[] = {0, 3, 6, 7, 8, 5, 2, 1};
}

BoardCanvas::BoardCanvas(const PenDiagnosticsModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setMinimumSize(480, 360);
    // The paint event fills its whole rectangle with white first, so Qt need not clear the
    // background behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BoardCanvas::setCalibration(std::vector<StoredCalibrationPoint> points)
{
    m_calibration = std::move(points);
    update();
}

int BoardCanvas::dotKind(const PacketView &packet)
{
    // Index into m_dots: a decision's own value 0 to 4, or kDecisionCount (5) for a packet not yet
    // judged, the last of the kDotKinds slots.
    return packet.decision ? int(*packet.decision) : kDecisionCount;
}

QColor BoardCanvas::colourOf(int dotKind)
{
    if (dotKind >= kDecisionCount)
        return QColor(150, 150, 150);  // not judged yet
    switch (Decision(dotKind)) {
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
    // Reached only for a Decision value outside the listed enumerators.
    return Qt::black;
}

const QPixmap &BoardCanvas::dot(int kind)
{
    // kind must lie in 0 to kDotKinds − 1; the array index is not checked.
    QPixmap &dot = m_dots[std::size_t(kind)];
    const qreal ratio = devicePixelRatioF();
    // Remade on first use and whenever the widget's device pixel ratio differs from the one the
    // pixmap was made for, as after a move to a screen with another scale.
    if (dot.isNull() || dot.devicePixelRatio() != ratio) {
        // ceil(2 × 2.5) = 5 logical pixels a side; the backing pixmap is 5 × ratio device pixels,
        // 10 at a ratio of 2.
        const int side = int(std::ceil(2 * kDotRadius));
        dot = QPixmap(QSize(side, side) * ratio);
        dot.setDevicePixelRatio(ratio);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourOf(kind));
        // Centred at (2.5, 2.5) with radius 2.5, the dot fills the 5 × 5 square exactly.
        painter.drawEllipse(QPointF(side / 2.0, side / 2.0), kDotRadius, kDotRadius);
    }
    return dot;
}

void BoardCanvas::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        m_legend = QPixmap();  // its texts again, in the new font
    QWidget::changeEvent(event);
}

void BoardCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);

    // What is drawn decides the scale: the calibration's screen and the pen's recent places.
    QRectF area;
    // Each point adds a 1 × 1 rectangle; the first one seeds the area instead of being united with
    // the null default rectangle.
    const auto include = [&area](QPointF p) { area = area.isNull() ? QRectF(p, QSizeF(1, 1)) : area.united(QRectF(p, QSizeF(1, 1))); };
    for (const StoredCalibrationPoint &c : m_calibration)
        include(c.board);
    for (const PacketView &p : m_model.packets())
        if (p.outcome == Outcome::kSample)
            include(p.position);
    for (const StrokePoint &s : m_model.stroke())
        include(s.position);
    // Null only when there is no calibration point, no sample and no stroke point; the legend is
    // still drawn.
    if (area.isNull()) {
        painter.drawText(rect(), Qt::AlignCenter, tr("Waiting for the pen"));
        drawLegend(painter);
        return;
    }
    area.adjust(-kMargin, -kMargin, kMargin, kMargin);
    // One scale for both axes keeps board shapes undistorted, and the tighter axis decides it: a
    // 1000 × 500 area in a 600 × 600 widget gives min(0.6, 1.2) = 0.6.
    const double scale = std::min(width() / area.width(), height() / area.height());
    // Centres the area along the slack axis: in that example the widget spans 1000 units down, so
    // the origin sits (1000 − 500) / 2 = 250 units above the area's top.
    const QPointF origin(area.left() - (width() / scale - area.width()) / 2,
                         area.top() - (height() / scale - area.height()) / 2);
    // Board units to widget pixels, with this paint's scale and origin only.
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
        // The circle stays 5 px at any scale; the arrow to the foreseen point is drawn only for
        // points that have one.
        if (c.hasForeseen)
            painter.drawLine(toWidget(c.board), toWidget(c.foreseen));
    }

    // The decoded positions, each coloured by the filter's decision, on
    // whole pixels.
    std::array<const QPixmap *, kDotKinds> dots;
    // Fetched once per paint, so dot()'s cache check runs six times, not once per packet.
    for (int kind = 0; kind < kDotKinds; ++kind)
        dots[std::size_t(kind)] = &dot(kind);
    // Shifts from a dot's centre to its pixmap's top-left corner; toPoint rounds, so every copy
    // lands on whole pixels.
    const QPointF toCorner(kDotRadius, kDotRadius);
    // Only samples carry a position, the same filter as in the fit above.
    for (const PacketView &p : m_model.packets())
        if (p.outcome == Outcome::kSample)
            painter.drawPixmap((toWidget(p.position) - toCorner).toPoint(), *dots[std::size_t(dotKind(p))]);
    // The filtered stroke the service sent, pen-down runs as lines. Not
    // antialiased: the rasterizer's cost for a path of a thousand
    // antialiased segments was most of the view's drawing.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // No brush, so that the path's closed-looking runs are not filled.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 170, 90), 2));
    QPainterPath path;
    bool drawing = false;
    // A down point after a down point continues the line, and a down point after an up one starts
    // a new subpath. Up points add nothing but end the run.
    for (const StrokePoint &s : m_model.stroke()) {
        if (s.down && drawing)
            path.lineTo(toWidget(s.position));
        else if (s.down)
            path.moveTo(toWidget(s.position));
        drawing = s.down;
    }
    painter.drawPath(path);
    painter.setRenderHint(QPainter::Antialiasing);
    drawLegend(painter);
}

void BoardCanvas::drawLegend(QPainter &painter)
{
    const QPixmap &shown = legend();
    // Placed 8 px from the left and 4 px above the bottom edge, using the legend's logical size so
    // that the pixel ratio does not move it.
    painter.drawPixmap(QPointF(8, height() - 4 - shown.deviceIndependentSize().height()), shown);
}

const QPixmap &BoardCanvas::legend()
{
    const qreal ratio = devicePixelRatioF();
    // Reused until a font change clears it or the device pixel ratio changes.
    if (!m_legend.isNull() && m_legend.devicePixelRatio() == ratio)
        return m_legend;
    // Drawn left to right in this order; the last entry uses the not-judged dot kind.
    const struct {
        QString text;
        int dot;
    } entries[] = {
        {tr("passed"), int(Decision::kPassed)},
        {tr("held"), int(Decision::kHeld)},
        {tr("locked"), int(Decision::kLocked)},
        {tr("rejected: jump"), int(Decision::kRejectedJump)},
        {tr("rejected: spike"), int(Decision::kRejectedSpike)},
        {tr("not judged yet"), kDecisionCount},
    };
    const QFontMetrics metrics(font());
    int width = 0;
    for (const auto &e : entries)
        width += 12 + metrics.horizontalAdvance(e.text) + 14;
    const QString strokeText = tr("filtered stroke");
    width += 20 + metrics.horizontalAdvance(strokeText) + 8;
    // One text line high, plus 4 px above and below.
    m_legend = QPixmap(QSize(width, metrics.height() + 8) * ratio);
    m_legend.setDevicePixelRatio(ratio);
    m_legend.fill(Qt::transparent);
    QPainter painter(&m_legend);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const int y = 4 + metrics.ascent();  // the text's base line
    // Half the ascent above the base line, where the dots and the stroke sample are centred.
    const int middle = y - metrics.ascent() / 2;
    int x = 0;
    for (const auto &e : entries) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourOf(e.dot));
        // A 4 px radius dot centred at x + 4 spans x to x + 8, leaving 4 px before the text at x +
        // 12.
        painter.drawEllipse(QPointF(x + 4, middle), 4, 4);
        painter.setPen(Qt::black);
        painter.drawText(x + 12, y, e.text);
        x += 12 + metrics.horizontalAdvance(e.text) + 14;
    }
    painter.setPen(QPen(QColor(0, 170, 90), 2));
    painter.drawLine(x, middle, x + 16, middle);
    painter.setPen(Qt::black);
    painter.drawText(x + 20, y, strokeText);
    return m_legend;
}

} // namespace skrib::penview
