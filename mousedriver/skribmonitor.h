// The mouse driver's link to the pen driver service: it connects (retrying
// every 500 ms while the service is absent, or while the port is held by a
// program of another user, which it treats the same), subscribes for screen
// coordinates, and hands the position records it receives to the stroke
// replay, which moves and clicks the pointer device. When the service closes
// the connection (stopped, restarted) it ends the stroke under way, so no
// button stays held, and waits for the service again: however the suite was
// started, the pen moves the pointer once the service is back. It tells the
// service the desktop's monitors when it subscribes and whenever they
// change, so the calibration follows its monitor. It tells the service the
// pointer events it made (a few times a second while it makes them, never
// at rest), for a technician's view of the pen. When the
// pointer device fails it says so with pointerUnavailable() and takes
// nothing more.
//
// Threads: main thread only (the Qt event loop).
#pragma once

#include "desktopmonitors.h"
#include "recordframer.h"
#include "serviceownercheck.h"
#include "strokereplay.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>

// The class has a namesake in the service client library; the namespaces
// keep the two programs' own apart for readers and the linker.
namespace skrib::mousedriver {

class SkribMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryDelayMs = 500;
    // The pointer events made are told at most this often.
    static constexpr int kPointerEventsReportMs = 250;

    explicit SkribMonitor(PointerDevice &pointer, QObject *parent = nullptr);

signals:
    void pointerUnavailable();

public slots:
    void tryToConnect();
    void subscribe();
    void receiverMsg();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnect();
    // The desktop's monitors, the primary first; sent to the service now
    // when subscribed, else once subscribed.
    void setMonitors(const QList<skrib::RandrMonitor> &monitors);

private:
    void sendMonitors();
    void sendPointerEvents();
    void handleRecord(const FramedRecord &record);
    void startCalibrationClient();
    void pointerFailed();

    QTcpSocket *m_socket;
    bool m_subscribed = false;
    bool m_pointerFailed = false;
    QList<RandrMonitor> m_monitors;
    StrokeReplay m_strokes;
    RecordFramer m_framer;
    ServiceOwnerCheck m_ownerCheck;
    QTimer m_pointerEventsReport;
    std::uint64_t m_pointerEventsTold = 0;  // the total the service was last told
};

} // namespace skrib::mousedriver
