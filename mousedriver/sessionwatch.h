// Ends the mouse driver with the user's X session: the pointer device's
// session descriptor (the display connection) is watched without a timer,
// and when it turns readable the device is asked whether its session goes
// on. A connection opened anew (the X server restarted) is watched in turn.
//
// Threads: the driver's event loop only.
#pragma once

#include "pointerdevice.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace skrib::mousedriver {

class SessionWatch : public QObject {
    Q_OBJECT
public:
    explicit SessionWatch(PointerDevice &pointer, QObject *parent = nullptr);

signals:
    void sessionEnded();

private:
    void watch();
    void check();

    PointerDevice &m_pointer;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace skrib::mousedriver
