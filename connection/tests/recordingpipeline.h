// A stand-in for the pen pipeline: it notes each call the device connection
// makes, one line per call ("down 100,200 colour 8 buttons 1"), so the
// connection is tested without the client server behind it.
//
// Threads: the connection calls it on the test whiteboard API's callback
// thread, which fakewbapi::fire() joins before it returns; the test reads the
// lines after that.
#pragma once

#include "ilumointerface.h"

#include <QString>
#include <QStringList>

namespace skrib::test {

class RecordingPipeline : public ILumoInterface {
public:
    QStringList calls;

    void updateStatus(int connected) override { calls << QStringLiteral("status %1").arg(connected); }
    void penUp(const vantorcore::PointDouble &point, int colour, int deviceButtons) override
    {
        calls << pen("up", point, colour, deviceButtons);
    }
    void penDown(const vantorcore::PointDouble &point, int colour, int deviceButtons) override
    {
        calls << pen("down", point, colour, deviceButtons);
    }
    void penDrag(const vantorcore::PointDouble &point, int colour, int deviceButtons) override
    {
        calls << pen("drag", point, colour, deviceButtons);
    }
    void OnDRButton(int button, int oemHardwareId) override
    {
        calls << QStringLiteral("dr button %1 hardware %2").arg(button).arg(oemHardwareId);
    }
    void OnWenboardButton(int button) override { calls << QStringLiteral("wenboard button %1").arg(button); }
    bool isCalibrated() const override { return false; }
    bool isCalibrating() const override { return false; }

private:
    static QString pen(const char *what, const vantorcore::PointDouble &point, int colour, int buttons)
    {
        return QStringLiteral("%1 %2,%3 colour %4 buttons %5")
            .arg(QLatin1String(what))
            .arg(point.x)
            .arg(point.y)
            .arg(colour)
            .arg(buttons);
    }
};

} // namespace skrib::test
