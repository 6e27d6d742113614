// The update check against hostile feeds, beside an ordinary one, in rounds
// side by side: the longest the main thread was kept from its events while
// a feed was fetched and read (a 1 ms timer's largest gap), and how far the
// feed raised the process's peak resident memory.
//
//   feed_bench [rounds]
#include "httpserver.h"
#include "loopbackclient.h"
#include "processusage.h"
#include "updatecheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace skrib::prefs;
using namespace skrib::test;

namespace {

// The peak resident memory starts again from what is resident now.
void resetPeak()
{
    // Writing "5" to this file resets the kernel's high-water mark (VmHWM) to the current resident
    // size; if it cannot be opened nothing is reset, and a later peak rise may then include
    // earlier rounds.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

struct Measure {
    double longestBlockMs = 0;
    long peakRiseKiB = 0;
};

// A fresh UpdateCheck for each call, so no state carries from one feed to the next.
Measure check(HttpServer &server, const QString &path)
{
    UpdateCheck update;
    bool finished = false;
    QObject::connect(&update, &UpdateCheck::finished, [&] { finished = true; });

    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // Each tick records the time since the previous one: a tick 40 ms after the last means the
    // event loop ran nothing else for about 39 ms beyond the 1 ms period.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });

    // Reset first, so VmHWM starts from the resident size read as the baseline just after.
    resetPeak();
    const long before = statusKiB(0, "VmRSS");
    sinceTick.start();
    tick.start(1);
    update.checkForUpdates(server.url(path), QStringLiteral("1.0.0.0"));
    // The wait's result is not checked: a check still running after 60 s is measured up to that
    // point.
    waitFor([&] { return finished; }, 60000);
    tick.stop();
    // Peak minus the baseline: 50000 KiB resident before and a peak of 52000 KiB gives a 2000 KiB
    // rise.
    return {longest, statusKiB(0, "VmHWM") - before};
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QCoreApplication application(argc, argv);
    HttpServer server;

    struct Feed {
        const char *name;
        QString path;
    };
    const Feed feeds[] = {{"ordinary", "/ordinary.xml"}, {"one entity x 85000", "/amplifying.xml"},
                          {"billion laughs", "/laughs.xml"}};
    server.serve(feeds[0].path, "<?xml version=\"1.0\"?>\n<updates><os><type>linux</type><version>2.0.0.0</version>"
                                "<update>http://l/update</update><help>http://l/help</help></os></updates>\n");
    // One entity of kEntityExpansionLimit bytes, referenced 85000 times, would expand to 85000
    // times that many bytes.
    server.serve(feeds[1].path, "<?xml version=\"1.0\"?>\n<!DOCTYPE updates [\n<!ENTITY a \""
                                    + QByteArray(UpdateCheck::kEntityExpansionLimit, 'x')
                                    + "\">\n]>\n<updates><os><type>linux</type><version>"
                                    + QByteArray("&a;").repeated(85000) + "</version></os></updates>\n");
    // Each level repeats the one below ten times, so l9 stands for 10^9 copies of l0's three
    // bytes.
    QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE updates [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY l" + QByteArray::number(i) + " \"" + ("&l" + QByteArray::number(i - 1) + ";").repeated(10)
            + "\">\n";
    server.serve(feeds[2].path, laughs + "]>\n<updates><os><type>linux</type><version>&l9;</version></os></updates>\n");

    std::printf("%-20s %22s %18s\n", "feed", "longest block (ms)", "peak rise (KiB)");
    double worstBlock[3] = {}, worstRise[3] = {};
    // Every round runs all three feeds in the same order, so each round compares them under the
    // same conditions.
    for (int r = 0; r < rounds; ++r)
        for (int f = 0; f < 3; ++f) {
            const Measure m = check(server, feeds[f].path);
            worstBlock[f] = std::max(worstBlock[f], m.longestBlockMs);
            worstRise[f] = std::max(worstRise[f], double(m.peakRiseKiB));
            std::printf("%-20s %22.2f %18ld\n", feeds[f].name, m.longestBlockMs, m.peakRiseKiB);
        }
    std::printf("worst of %d rounds:\n", rounds);
    for (int f = 0; f < 3; ++f)
        std::printf("%-20s %22.2f %18.0f\n", feeds[f].name, worstBlock[f], worstRise[f]);
    return 0;
}
