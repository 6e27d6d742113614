// A virtual X display for a test: Xvfb on a free display number, with the
// XTest extension, stopped when the test ends. probe() is a second X client
// that reads the pointer's position and held buttons.
//
// Tests run side by side: the number is claimed (a lock held on a claim
// file for the server's life, restarts included), so no other test takes
// it between the look for a free number and the server's start, nor while
// the server restarts.
#pragma once

#include <QList>
#include <QProcess>
#include <QString>

#include <cstddef>

namespace skrib::test {

class XvfbServer {
public:
    XvfbServer(int width = 1024, int height = 768, int screens = 1);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    bool isRunning() const { return m_ready; }
    // Stops the server, and starts a new one on the same display number
    // (an X server restarting under its clients).
    void stop();
    bool start();
    QString display() const { return QStringLiteral(":%1").arg(m_number); }

    // The desktop's monitors (RandR 1.5), as a laptop and a projector give
    // them on a real desktop: the old ones removed, the new ones set, the
    // first taking the screen's output. Each is in the X server's list
    // when this returns.
    struct Monitor {
        QString name;
        int x, y, width, height;
        bool primary = false;
    };
    bool setMonitors(const QList<Monitor> &monitors) const;
    // Gives the screen's output (the one the first monitor takes) an EDID,
    // as a real monitor's output has.
    bool setOutputEdid(const unsigned char *edid, std::size_t size) const;

    struct Pointer {
        int x = -1, y = -1;
        unsigned buttons = 0;  // X button masks: Button1Mask (1 << 8) ...
        bool button(int n) const { return buttons & (1u << (7 + n)); }
    };
    Pointer probe() const;

private:
    QProcess m_process;
    QStringList m_arguments;
    int m_number = -1;
    int m_claim = -1;  // the locked claim file of m_number
    bool m_ready = false;
};

} // namespace skrib::test
