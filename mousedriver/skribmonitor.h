// The mouse driver's link to the pen driver service: it connects (retrying
// every 500 ms while the service is absent, or while the port is held by a
// program of another user, which it treats the same), subscribes for screen
// coordinates, and replays the position records it receives as X pointer
// motion and button presses. It ends when the service closes the connection.
//
// Threads: main thread only (the Qt event loop).
#pragma once

#include "recordframer.h"
#include "serviceownercheck.h"

#include <QObject>
#include <QTcpSocket>

// The class has a namesake in the service client library; the namespaces
// keep the two programs' own apart for readers and the linker.
namespace skrib::mousedriver {

class SkribMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryDelayMs = 500;

    explicit SkribMonitor(QObject *parent = nullptr);

public slots:
    void tryToConnect();
    void subscribe();
    void receiverMsg();
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnect();

private:
    void handleRecord(const FramedRecord &record);
    void replayPosition(const FramedRecord &record);
    void startCalibrationClient();

    QTcpSocket *m_socket;
    bool m_subscribed = false;
    bool m_penIsDown = false;
    int m_heldButtons = 0;
    RecordFramer m_framer;
    ServiceOwnerCheck m_ownerCheck;
};

} // namespace skrib::mousedriver
