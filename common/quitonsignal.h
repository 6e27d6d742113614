// Ends a program's event loop on SIGTERM or SIGINT instead of letting the
// signal end the process where it stands, so that its normal shutdown runs:
// windows are destroyed, and the calibration client's last word to the
// service (calibration has ended) is sent. Without it a teacher's pen would
// stay dead after the client was stopped mid-calibration.
//
// Threads: the handler only writes a byte to a pipe; the event loop's thread
// reads it and quits. One instance at a time per process.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace skrib {

class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject *parent = nullptr);
    ~QuitOnSignal() override;
    QuitOnSignal(const QuitOnSignal &) = delete;
    QuitOnSignal &operator=(const QuitOnSignal &) = delete;

private:
    void quit();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace skrib
