// The desktop's monitors, watched for the service: read when the driver
// starts and again whenever the X server says the screen changed (monitors
// added, removed, moved, another mode), over a display connection of its
// own so that the pointer's connection never waits on it.
//
// Threads: main thread only (the Qt event loop).
#pragma once

#include "desktopmonitors.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace skrib::mousedriver {

class MonitorWatch : public QObject {
    Q_OBJECT
public:
    explicit MonitorWatch(QObject *parent = nullptr);
    ~MonitorWatch() override;

    // The monitors now, the primary first; empty when not known (no
    // display, no RandR 1.5).
    const QList<RandrMonitor> &monitors() const { return m_monitors; }

signals:
    void monitorsChanged();

private:
    void readEvents();
    void readMonitors();
    static void onConnectionLost(Display *, void *self);

    Display *m_display = nullptr;
    bool m_lost = false;
    int m_eventBase = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<RandrMonitor> m_monitors;
};

} // namespace skrib::mousedriver
