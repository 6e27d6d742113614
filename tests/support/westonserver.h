// A Wayland desktop for a test: Weston with a runtime folder of its own,
// stopped when the test ends. Its clients find it through the absolute
// socket path clientEnvironment() puts in WAYLAND_DISPLAY, so they keep the
// runtime folder the test gave them.
//
// Weston's headless back end gives one output; several outputs side by side
// are windows of its X11 back end on a virtual X display, whose keyboard
// (XTest) reaches the client Weston has focused. Either way the pixman
// renderer draws, so the screenshooter has pixels to read.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace skrib::test {

class XvfbServer;

class WestonServer {
public:
    // Whether Weston and its screenshooter are installed.
    static bool isAvailable();

    // One output of width x height on the headless back end.
    WestonServer(int width, int height);
    // outputs of width x height side by side, as windows on x.
    WestonServer(const XvfbServer &x, int outputs, int width, int height);
    ~WestonServer();
    WestonServer(const WestonServer &) = delete;
    WestonServer &operator=(const WestonServer &) = delete;

    // True once Weston announces all its outputs to a client.
    bool isRunning() const { return m_ready; }
    // base with what a Qt program needs to be a native client of this
    // Weston, and no X display to fall back on.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base) const;
    // Writes the whole desktop as Weston drew it (every output, side by
    // side) to path as PNG; false, with why on stderr, when it could not.
    bool screenshot(const QString &path) const;
    // What Weston logged, for a failure's message.
    QString log() const;

private:
    void start(const QStringList &arguments, const QString &display, int outputs);
    QString socketPath() const;

    QTemporaryDir m_runtime;  // Weston's XDG_RUNTIME_DIR: its socket, its log
    QProcess m_process;
    bool m_ready = false;
};

} // namespace skrib::test
