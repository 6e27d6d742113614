// The tray application on a virtual display with a tray host (trayer), the
// real service running without a receiver, beside a bare Qt tray icon
// program (tray_icon_baseline) in the same conditions:
//   - from start to the icon shown in the tray host (a second X client
//     watches for it), over several starts; the tray application also with
//     its update check due against a server that never answers (its
//     Bluetooth search runs at every start, on this machine's BlueZ);
//   - idle with the service connected, then with the service stopped:
//     wake-ups per second (context switches of all its threads), CPU share
//     of one core and resident memory over a quiet spell.
//
//   tray_bench [idle-seconds] [starts]
#include "httpserver.h"
#include "loopbackclient.h"
#include "processusage.h"
#include "serviceprocess.h"
#include "trayhost.h"
#include "updatefeeds.h"
#include "xvfbserver.h"
#include "xwindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

using namespace skrib::test;
using skrib::prefs::kSuiteFeedPath;

namespace {

const QString kPrograms = QStringLiteral(SKRIB_PROGRAM_DIR);
const QString kBaseline = QStringLiteral(SKRIB_TRAY_BASELINE_PATH);

// Milliseconds from start until an icon of the program is in the tray host.
// The bench's own event loop runs meanwhile (its web server answers); the
// program is stopped once settled says so (at most 5 s after the icon).
double msToIcon(const SuiteEnvironment &environment, const QString &display, const QString &program,
                const QString &updateServer = QString(), const std::function<bool()> &settled = {})
{
    const XClient x(display);
    ProgramProcess process(environment, program);
    QProcessEnvironment env = environment.environment();
    env.insert("DISPLAY", display);
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    if (!updateServer.isEmpty())
        env.insert("SKRIB_UPDATE_SERVER", updateServer);
    process.setEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start({});
    std::optional<XWindow> icon;
    while (!(icon = x.trayIcon()) && clock.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::usleep(1000);
    }
    const double ms = icon ? double(clock.nsecsElapsed()) / 1e6 : -1;
    if (settled) {
        QElapsedTimer waited;
        waited.start();
        while (!settled() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    process.kill();
    QThread::msleep(300);  // the tray forgets the icon
    QCoreApplication::processEvents();
    return ms;
}

struct Sample {
    std::map<QString, long> switches;  // per thread: voluntary and involuntary
    long ticks = 0;                    // user and system
    long rssKiB = 0;
};

Sample sampleOf(qint64 pid)
{
    Sample s;
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                s.switches[task] += line.mid(line.indexOf(':') + 1).trimmed().toLong();
    }
    s.ticks = cpuTicks(pid);
    s.rssKiB = statusKiB(pid, "VmRSS");
    return s;
}

struct Idle {
    double wakeupsPerSecond = 0, cpuPercent = 0;
    long rssKiB = 0;
};

Idle idle(qint64 pid, int seconds, const Sample &before)
{
    const Sample after = sampleOf(pid);
    long switches = 0;  // of the threads that lived through the spell
    for (const auto &[task, count] : after.switches)
        if (const auto was = before.switches.find(task); was != before.switches.end())
            switches += count - was->second;
    const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
    return {double(switches) / seconds,
            100.0 * double(after.ticks - before.ticks) / ticksPerSecond / seconds, after.rssKiB};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    SuiteEnvironment environment;
    environment.applyToThisProcess();
    XvfbServer display;
    TrayHost tray(display.display());
    if (!display.isRunning() || !tray.isRunning()) {
        std::fprintf(stderr, "tray_bench: no display or no tray host\n");
        return 1;
    }
    ProgramProcess service(environment, kPrograms + "/Skrib_Stylus_Driver");
    QProcessEnvironment quiet = environment.environment();
    quiet.insert("QT_LOGGING_RULES", "*.debug=false");
    service.setEnvironment(quiet);
    service.start({"-e"});
    LoopbackClient probe;
    if (!probe.connectToService(10000)) {
        std::fprintf(stderr, "tray_bench: the service did not start\n");
        return 1;
    }
    probe.close();

    // Start to icon, the programs taking turns: the tray application without
    // and with its update check, which a silent server holds up.
    HttpServer silentServer;
    silentServer.serveSilence(QLatin1String(kSuiteFeedPath));
    QSettings trayPrefs(environment.configHome() + "/vantor.com/skribpreferences.ini", QSettings::IniFormat);
    const auto setChecking = [&trayPrefs](bool checking) {
        trayPrefs.setValue("checkforupdates", checking);
        trayPrefs.remove("lastsoftwareupdatecheck");  // due at every start
        trayPrefs.sync();
    };
    std::vector<double> app, checking, base;
    for (int i = 0; i < starts; ++i) {
        setChecking(false);
        app.push_back(msToIcon(environment, display.display(), kPrograms + "/Skrib_Stylus_Preference"));
        setChecking(true);
        const int asked = silentServer.requestCount();
        checking.push_back(msToIcon(environment, display.display(), kPrograms + "/Skrib_Stylus_Preference",
                                    silentServer.baseAddress(),
                                    [&] { return silentServer.requestCount() > asked; }));
        base.push_back(msToIcon(environment, display.display(), kBaseline));
    }
    setChecking(false);
    const auto median = [](std::vector<double> &ms) {
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    };
    const double appMedian = median(app), checkingMedian = median(checking), baseMedian = median(base);
    std::printf("start to icon in the tray (median of %d, ms): tray application %.0f (min %.0f, max %.0f); "
                "with the update check held by a silent server %.0f (min %.0f, max %.0f, %d requests seen); "
                "bare tray icon %.0f; ratios %.2f and %.2f\n",
                starts, appMedian, app.front(), app.back(), checkingMedian, checking.front(), checking.back(),
                silentServer.requestCount(), baseMedian, appMedian / baseMedian, checkingMedian / baseMedian);

    // Idle, side by side.
    ProgramProcess tray1(environment, kPrograms + "/Skrib_Stylus_Preference");
    ProgramProcess tray2(environment, kBaseline);
    QProcessEnvironment env = quiet;
    env.insert("DISPLAY", display.display());
    tray1.setEnvironment(env);
    tray2.setEnvironment(env);
    tray1.start({});
    tray2.start({});
    // A quiet spell after settling, both programs side by side.
    const auto idleSpell = [&](const char *state) {
        QThread::sleep(5);  // settled: icons shown, the link connected or past its quick attempts
        const Sample appBefore = sampleOf(tray1.pid()), baseBefore = sampleOf(tray2.pid());
        QThread::sleep(unsigned(idleSeconds));
        const Idle app = idle(tray1.pid(), idleSeconds, appBefore);
        const Idle base = idle(tray2.pid(), idleSeconds, baseBefore);
        std::printf("idle %d s, %s: tray application %.2f wake-ups/s, %.3f %% of a core, %ld KiB resident; "
                    "bare tray icon %.2f wake-ups/s, %.3f %%, %ld KiB\n",
                    idleSeconds, state, app.wakeupsPerSecond, app.cpuPercent, app.rssKiB, base.wakeupsPerSecond,
                    base.cpuPercent, base.rssKiB);
    };
    idleSpell("service connected");
    // The tray shows "driver stopped" and looks for the service now and then.
    service.kill();
    idleSpell("service stopped");
    return 0;
}
