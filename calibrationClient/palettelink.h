// The calibration client's link to the tool palette, which hides while the
// user calibrates ("superhide") and shows again after ("supershow"). The
// palette listens on a fixed name in the shared temporary folder, where any
// account may put a socket: only a listener of this user's (the socket's
// peer credentials) is spoken to, and the link never waits. A palette that
// cannot take the connection at once is tried again from the event loop,
// for a second at most; a message that cannot be written at once is lost.
//
// Threads: main thread only.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace skrib {

class PaletteLink : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRetryInterval{100};
    static constexpr int kAttempts = 10;  // a second in all

    explicit PaletteLink(QObject *parent = nullptr);
    ~PaletteLink() override;

    // Connects (or goes on trying) and sends the message once connected.
    void connectAndSend(const char *firstMessage);
    // Sends now when connected; nothing otherwise.
    void send(const char *message);

private:
    enum class Attempt { Connected, NoPalette, Busy };
    Attempt attempt();
    void retry();
    void close();

    QString m_path;
    int m_fd = -1;
    int m_attempts = 0;
    QByteArray m_pending;
    QTimer m_retry;
};

} // namespace skrib
