// What the device connection calls on the pen pipeline, and all it knows of
// it: the connection's library holds this interface, the pen pipeline's
// library (CaliLumoInterface) implements it. The pen operations run on the
// whiteboard API's callback thread.
#pragma once

#include "pointdouble.h"

#include <QObject>

namespace skrib {

class ILumoInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    virtual void updateStatus(int connected) = 0;
    virtual void penUp(const vantorcore::PointDouble &point, int colour, int deviceButtons) = 0;
    virtual void penDown(const vantorcore::PointDouble &point, int colour, int deviceButtons) = 0;
    virtual void penDrag(const vantorcore::PointDouble &point, int colour, int deviceButtons) = 0;
    virtual void OnDRButton(int button, int oemHardwareId) = 0;
    virtual void OnWenboardButton(int button) = 0;

public:
    virtual bool isCalibrated() const = 0;
    virtual bool isCalibrating() const = 0;
};

} // namespace skrib
