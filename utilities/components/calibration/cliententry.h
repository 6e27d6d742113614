// One connected client of the service: its socket, its subscription, the
// command record it is sending, and what could not yet be written to it.
//
// Records go straight to the socket descriptor without blocking, from the
// main thread and from the device callback thread. What the socket cannot
// take at once waits in a backlog that is written as soon as the socket has
// room; a client whose backlog grows past kMaxBacklogBytes has stopped
// reading and is dropped, so it can never stall the pen or other clients.
//
// Threads: send() and the backlog are guarded by the owner's client mutex,
// which every caller of send() holds. Everything else (reading, the
// assembly timer, the write notifier, deletion) belongs to the main thread;
// the owner removes an entry from its list under the mutex before deleting
// it.
#pragma once

#include "protocol.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>

class QSocketNotifier;
class QTcpSocket;

namespace skrib {

class ClientEntry : public QObject {
    Q_OBJECT
public:
    // About 4 s of pen records at 200 Hz beyond what the kernel buffers hold.
    static constexpr std::size_t kMaxBacklogBytes = 256 * 1024;
    // A command record that stays short this long is taken as it is.
    static constexpr int kAssemblyTimeoutMs = 50;

    // sendMutex is the owner's client mutex, taken here when the write
    // notifier flushes the backlog.
    ClientEntry(QTcpSocket *socket, int index, QMutex &sendMutex, QObject *parent = nullptr);
    ~ClientEntry() override;

    QTcpSocket *socket() const { return m_socket; }
    // Connected and not dropped: posts go to it.
    bool isWritable() const;
    // False when no descriptor of its own could be had (the service is out
    // of them): such an entry cannot be served and is turned away.
    bool hasDescriptor() const { return m_fd >= 0; }

    // Writes all of data or queues what the socket cannot take now. False
    // when the client is gone or has just been dropped. Caller holds the
    // client mutex.
    bool send(const void *data, std::size_t size);

    // Subscription (guarded by the client mutex).
    std::int32_t format = SKRIB_FORMAT_NO_POSITIONS;
    std::int32_t kind = 0;
    std::int32_t index = 0;
    QString name;
    bool penDiagnostics = false;  // asked for the pen's diagnostics (command 34)

signals:
    // One whole command record, zero-filled when it stayed short.
    void commandReceived(skrib::ClientEntry *client, const QByteArray &record);
    // The client has gone: the socket closed, or it was dropped.
    void gone(skrib::ClientEntry *client);
    // The backlog needs the write notifier (emitted from any thread).
    void backlogPending();

private:
    void readAvailable();
    void dispatchPending();
    void flushBacklog();
    void drop(const char *why);
    void enableWriteNotifier();

    QTcpSocket *m_socket;
    QMutex &m_sendMutex;
    int m_fd;
    QByteArray m_pendingRecord;
    QTimer m_assemblyTimer;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_backlog;
    std::atomic<bool> m_dropped{false};
    std::atomic<bool> m_connected{true};
};

} // namespace skrib
