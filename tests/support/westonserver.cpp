/*
 * Both constructors lead into start, which launches weston with its own runtime folder as
 * XDG_RUNTIME_DIR and a fixed socket name, then polls with weston-info until the number of
 * wl_output globals equals the outputs asked for; only then is m_ready set. runClient is the
 * shared helper for weston-info and weston-screenshooter, each reaching Weston by the socket's
 * absolute path. log reads back the output and log files Weston writes in the runtime folder.
 */
#include "westonserver.h"

#include "xvfbserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <optional>

#include <sys/prctl.h>

namespace skrib::test {

namespace {
constexpr int kStartTimeoutMs = 15000;
constexpr int kToolTimeoutMs = 10000;
const QString kSocketName = QStringLiteral("wayland-test");

// A Weston client program's output; nothing when it failed.
std::optional<QString> runClient(const QString &program, const QString &socket, const QString &folder = QString())
{
    // Gives the client 10 s; a time-out, crash or non-zero exit prints its error output and
    // returns nothing.
    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    client.setProcessEnvironment(env);
    if (!folder.isEmpty())
        client.setWorkingDirectory(folder);
    client.start(program, {});
    if (!client.waitForFinished(kToolTimeoutMs) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), client.readAllStandardError().constData());
        // Kills a client that is still running after the time-out, and waits so that it does not
        // outlive this call.
        client.kill();
        client.waitForFinished();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(client.readAllStandardOutput());
}
} // namespace

bool WestonServer::isAvailable()
{
    // All three programs must be found on PATH, since start and screenshot run the two clients.
    for (const char *program : {"weston", "weston-info", "weston-screenshooter"})
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            return false;
    return true;
}

WestonServer::WestonServer(int width, int height)
{
    // The empty display makes start remove DISPLAY, so the headless Weston has no X server to
    // reach.
    start({QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--width=%1").arg(width),
           QStringLiteral("--height=%1").arg(height)},
          QString(), 1);
}

WestonServer::WestonServer(const XvfbServer &x, int outputs, int width, int height)
{
    start({QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--output-count=%1").arg(outputs),
           QStringLiteral("--width=%1").arg(width), QStringLiteral("--height=%1").arg(height)},
          x.display(), outputs);
}

void WestonServer::start(const QStringList &arguments, const QString &display, int outputs)
{
    // Without its runtime folder nothing is started and m_ready stays false.
    if (!m_runtime.isValid())
        return;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // An inherited Wayland socket never reaches Weston, and it gets only the test's X display,
    // when there is one.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display.isEmpty())
        env.remove(QStringLiteral("DISPLAY"));
    else
        env.insert(QStringLiteral("DISPLAY"), display);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Weston's merged standard output and error go to the "output" file beside its socket, which
    // log() reads back.
    m_process.setStandardOutputFile(m_runtime.filePath(QStringLiteral("output")));
    // A test that dies leaves no compositor behind.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // --debug: the screenshooter is a debugging interface in Weston.
    m_process.start(QStringLiteral("weston"),
                    arguments + QStringList{QStringLiteral("--socket=") + kSocketName, QStringLiteral("--use-pixman"),
                                            QStringLiteral("--no-config"), QStringLiteral("--debug"),
                                            QStringLiteral("--idle-time=0"),
                                            QStringLiteral("--log=") + m_runtime.filePath(QStringLiteral("log"))});
    // When weston does not start within 15 s this returns silently with m_ready false.
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return;
    // Ready when a client sees every output (the socket comes before them).
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // The loop also stops when Weston exits, and falls through to printing its log.
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        if (QFile::exists(socketPath())
            && runClient(QStringLiteral("weston-info"), socketPath()).value_or(QString()).count(QLatin1String("'wl_output'")) == outputs) {
            m_ready = true;
            return;
        }
        QThread::msleep(50);
    }
    std::fprintf(stderr, "weston did not come up:\n%s\n", qPrintable(log()));
}

WestonServer::~WestonServer()
{
    // Asks Weston to end, and kills it when it has not ended after 5 s.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QString WestonServer::socketPath() const
{
    // An absolute path inside the runtime folder, so a client finds the socket whatever its own
    // XDG_RUNTIME_DIR is.
    return m_runtime.filePath(kSocketName);
}

QProcessEnvironment WestonServer::clientEnvironment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("WAYLAND_DISPLAY"), socketPath());
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    base.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    base.remove(QStringLiteral("DISPLAY"));
    return base;
}

bool WestonServer::screenshot(const QString &path) const
{
    // The screenshooter writes wayland-screenshot-DATE.png where it runs.
    QTemporaryDir folder;
    // A fresh temporary folder means the only PNG found there is the one just written; the folder
    // is deleted when this method returns.
    if (!folder.isValid() || !runClient(QStringLiteral("weston-screenshooter"), socketPath(), folder.path())) {
        return false;
    }
    const QStringList shots = QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
    // No picture, or more than one, is a failure.
    if (shots.size() != 1) {
        std::fprintf(stderr, "weston-screenshooter wrote %d pictures\n", int(shots.size()));
        return false;
    }
    // QFile::rename and QFile::copy both fail when the destination exists, so any earlier file at
    // path is removed first.
    QFile::remove(path);
    // Copying is tried when renaming fails.
    return QFile::rename(folder.filePath(shots.front()), path) || QFile::copy(folder.filePath(shots.front()), path);
}

QString WestonServer::log() const
{
    QString text;
    for (const char *name : {"output", "log"}) {
        QFile file(m_runtime.filePath(QLatin1String(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll()).right(3000);
    }
    return text;
}

} // namespace skrib::test
