// The pen pipeline of CaliLumoInterface: pen-down, move and pen-up messages
// from the receiver become position records, stylus buttons become mouse
// actions, and marker strokes wait for the scrapbook. These run on the
// whiteboard API's callback thread, under m_penMutex.
#include "calilumointerface.h"

#include <QDebug>
#include <QThread>

namespace skrib {

namespace {

// The device's colour codes.
constexpr int kColourLastMarker = 4;
constexpr int kColourFirstStylus = 5;
constexpr int kColourLargeEraser1 = 14;
constexpr int kColourLargeEraser2 = 15;
constexpr int kColourEraserCap = 16;

// Stylus button word: the colour code minus 5.
constexpr int kWordTip = 1;
constexpr int kWordButton2 = 2;
constexpr int kWordButton1 = 4;

// Marker colours 0..4 on the wire.
constexpr int kMarkerToolCodes[] = {4, 1, 2, 3, 5};

// The mask bit of each button setting (SKRIB_STYLUS_OFF has none).
constexpr int kSettingMaskBit[] = {SKRIB_BUTTON_RIGHT, SKRIB_BUTTON_MOVE_CURSOR, SKRIB_BUTTON_LEFT,
                                   SKRIB_BUTTON_MIDDLE, 0, SKRIB_BUTTON_PALETTE};
const char *const kSettingName[] = {"SKRIB_STYLUS_RIGHT_CLICK", "SKRIB_STYLUS_MOVE_CURSOR", "SKRIB_STYLUS_LEFT_CLICK",
                                    "middle click", "SKRIB_STYLUS_OFF", "SKRIB_STYLUS_HOVER_OR_PALETTE"};

bool isStylusColour(int colour)
{
    return !CaliLumoInterface::isMarkerClass(colour);
}

} // namespace

int CaliLumoInterface::toolCode(int colour)
{
    if (colour >= 0 && colour <= kColourLastMarker)
        return kMarkerToolCodes[colour];
    if (colour == kColourLargeEraser1 || colour == kColourLargeEraser2)
        return kToolLargeEraser;
    if (colour == kColourEraserCap)
        return kToolEraserCap;
    return kToolStylus;
}

bool CaliLumoInterface::isMarkerClass(int colour)
{
    return toolCode(colour) != kToolStylus;
}

int CaliLumoInterface::mapBtns(int value)
{
    return ((value << 2) & 7) | ((value >> 1) & 3);
}

bool CaliLumoInterface::mapStylusButton(int buttonWord, int &mapped) const
{
    mapped = 0;
    bool buttonOff = false;
    auto apply = [&](int setting, bool first) {
        if (setting < SKRIB_STYLUS_RIGHT_CLICK || setting > SKRIB_STYLUS_HOVER_OR_PALETTE)
            return;
        if (setting == SKRIB_STYLUS_OFF)
            buttonOff = true;
        // A middle click replaces the mask; the others add their bit.
        if (setting == SKRIB_STYLUS_MIDDLE_CLICK)
            mapped = SKRIB_BUTTON_MIDDLE;
        else
            mapped |= kSettingMaskBit[setting];
        // Two of the original trace lines have no blank before the colon.
        const bool tight = setting == SKRIB_STYLUS_HOVER_OR_PALETTE || setting == SKRIB_STYLUS_MOVE_CURSOR;
        if (first)
            qDebug().nospace() << "mapStylusButton button1Setting" << (tight ? ": " : " : ") << kSettingName[setting];
        else
            qDebug().nospace() << "mapStylusButton: button2Setting " << kSettingName[setting];
    };
    if (buttonWord & kWordButton1)
        apply(m_button1Setting, true);
    if (buttonWord & kWordButton2)
        apply(m_button2Setting, false);
    if (buttonWord & kWordTip) {
        mapped |= SKRIB_BUTTON_LEFT;
        return false;
    }
    return buttonOff;
}

vantorcore::PointDouble CaliLumoInterface::screenPoint(const vantorcore::PointDouble &point)
{
    double x = 0, y = 0;
    QMutexLocker lock(&m_calibrationMutex);
    if (!m_calibration->map(point.x, point.y, x, y))
        return point;  // no mapping: the board point goes on as it is
    // On today's monitors; while its monitor is missing, the calibrated pixel.
    m_placement.place(x, y);
    return {x, y};
}

// The button mask a pen-down or drag posts: the stylus's buttons mapped
// through the settings; markers and erasers draw with the left button.
int CaliLumoInterface::mappedButtons(int colour, const char *stroke) const
{
    int mapped = SKRIB_BUTTON_LEFT;
    if (isStylusColour(colour) && mapStylusButton(colour - kColourFirstStylus, mapped))
        qDebug() << "===" << stroke << "mapStylusButton return obtns = " << mapped;
    return mapped;
}

void CaliLumoInterface::penDown(const vantorcore::PointDouble &point, int colour, int deviceButtons)
{
    QMutexLocker lock(&m_penMutex);
    qDebug() << Q_FUNC_INFO << " point.x:point.y " << point.x << ":" << point.y << " color " << colour;
    qDebug() << "penDown color = " << colour;

    const int mapped = mappedButtons(colour, "pen down");
    vantorcore::PointDouble second = point;
    if (isStylusColour(colour)) {
        m_currentButtons = mapped;
        second = screenPoint(point);
        if (mapped == SKRIB_BUTTON_PALETTE) {
            SkribEvent palette{};
            palette.palette.type = SKRIB_EVENT_TOGGLE_PALETTE;
            palette.palette.x = recordCoordinate(second.x);
            palette.palette.y = recordCoordinate(second.y);
            postEvent(palette);
        }
    }
    m_lastPoint = second;
    qDebug() << "bSendPostEvent = " << "true";
    postPositionEvent(point, second, colour, mapped, deviceButtons);
}

void CaliLumoInterface::penDrag(const vantorcore::PointDouble &point, int colour, int deviceButtons)
{
    QMutexLocker lock(&m_penMutex);
    qDebug() << Q_FUNC_INFO << " point.x:point.y " << point.x << ":" << point.y << " color " << colour;
    qDebug() << "penDrag color = " << colour;

    const int mapped = mappedButtons(colour, "pen drag");
    vantorcore::PointDouble second = point;
    if (isStylusColour(colour)) {
        // A button switched off makes the pen hover, and a palette press
        // has already been answered on pen-down: nothing to post.
        if (((mapped & SKRIB_BUTTON_MIDDLE) && m_button1Setting == SKRIB_STYLUS_OFF)
            || ((mapped & SKRIB_BUTTON_RIGHT) && m_button2Setting == SKRIB_STYLUS_OFF)
            || mapped == SKRIB_BUTTON_PALETTE)
            return;
        if (m_calibrated && !m_calibrating) {
            second = screenPoint(point);
            m_currentButtons = mapped;
        }
    }
    m_lastPoint = second;
    postPositionEvent(point, second, colour, mapped, deviceButtons);
}

void CaliLumoInterface::penUp(const vantorcore::PointDouble &point, int colour, int deviceButtons)
{
    QMutexLocker lock(&m_penMutex);
    qDebug() << Q_FUNC_INFO << " point.x:point.y " << point.x << ":" << point.y << " color " << colour;
    qDebug() << "penUp color = " << colour;

    // The stroke ends where its last record put it on the screen.
    const bool keepLast = isMarkerClass(colour) || (m_calibrated && !m_calibrating);
    const vantorcore::PointDouble second = keepLast ? m_lastPoint : point;
    m_lastPoint = second;
    postPositionEvent(point, second, colour, 0, deviceButtons);
    m_currentButtons = 0;
}

void CaliLumoInterface::postPositionEvent(const vantorcore::PointDouble &point, const vantorcore::PointDouble &second,
                                          int colour, int buttons, int deviceButtons)
{
    qDebug() << "postEvent color = " << colour;
    SkribEvent event{};
    SkribPositionRecord &record = event.position;
    record.type = SKRIB_EVENT_POSITION;
    record.x = recordCoordinate(point.x);
    record.y = recordCoordinate(point.y);
    record.deviceButtons = deviceButtons;
    record.toolCode = toolCode(colour);
    record.released = buttons == 0 ? 1 : 0;
    record.buttonMask = buttons;
    record.calibrating = m_calibrating ? 1 : 0;
    record.x2 = recordCoordinate(second.x);
    record.y2 = recordCoordinate(second.y);
    qDebug() << "buttons = " << buttons;
    qDebug("Type %d, Flag = %d", record.type, record.released);

    // While the scrapbook is away, every record tells the companion programs
    // to bring it up, and marker strokes wait for it.
    const bool holdForScrapbook = m_scrapbookState != 1 && m_markerLaunch;
    if (holdForScrapbook) {
        SkribEvent launch{};
        launch.button.type = SKRIB_EVENT_WENBOARD_BUTTON;
        launch.button.button = 0;
        postEvent(launch);
    }
    if (holdForScrapbook && isMarkerClass(colour)) {
        if (m_markerCache.size() < kMarkerCacheCapacity)
            m_markerCache.append(event);
        return;
    }
    postEvent(event);
}

void CaliLumoInterface::postCachedMarkerEvents()
{
    qDebug() << "post cached marker events";
    QList<SkribEvent> cached;
    {
        QMutexLocker lock(&m_penMutex);
        cached.swap(m_markerCache);
    }
    // Paced, so the scrapbook can draw them as a stroke.
    for (const SkribEvent &event : std::as_const(cached)) {
        postEvent(event);
        QThread::msleep(1);
    }
}

void CaliLumoInterface::OnDRButton(int button, int oemHardwareId)
{
    qDebug() << Q_FUNC_INFO << button << oemHardwareId;
    SkribEvent event{};
    event.button.type = SKRIB_EVENT_DR_BUTTON;
    event.button.button = button;
    event.button.oemHardwareId = oemHardwareId;
    postEvent(event);
}

void CaliLumoInterface::OnWenboardButton(int button)
{
    qDebug() << Q_FUNC_INFO << button;
    SkribEvent event{};
    event.button.type = SKRIB_EVENT_WENBOARD_BUTTON;
    event.button.button = button;
    postEvent(event);
}

} // namespace skrib
