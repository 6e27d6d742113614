// What the traces cost while the pen is used: the service and the mouse
// driver (on a virtual display) take a recording of pen strokes played with
// no delays, once with every trace on (as before they were off by default)
// and once with the installed default, rounds side by side. Per round: the
// log both write (bytes per packet, and per hour at the pen's 200 packets a
// second) and the service's CPU time per 1 000 packets (from the receiver
// found to the receiver lost).
//
//   trace_bench [packets] [rounds]
#include "processusage.h"
#include "serviceprocess.h"
#include "square_strokes.h"
#include "xvfbserver.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace skrib::test;

namespace {

constexpr double kPacketsPerSecond = 200;
constexpr double kSecondsPerHour = 3600;

struct Round {
    double logBytes = 0;
    double serviceCpuMs = 0;
};

Round run(const SuiteEnvironment &environment, const QString &recording, const QString &display, bool traces)
{
    QProcessEnvironment env = environment.environment();
    if (traces)
        env.insert("QT_LOGGING_RULES", "*.debug=true");
    else
        env.remove("QT_LOGGING_RULES");
    env.insert("DISPLAY", display);
    QProcessEnvironment serviceEnv = env;
    serviceEnv.insert("SKRIB_WBAPI_PORT", "file:" + recording);

    Round round;
    ProgramProcess service(environment, QStringLiteral(SKRIB_DRIVER_PATH));
    service.setEnvironment(serviceEnv);
    ProgramProcess driver(environment, QStringLiteral(SKRIB_MOUSE_DRIVER_PATH));
    driver.setEnvironment(env);
    if (!service.start({"-e"}) || !service.waitForOutput("listening on") || !driver.start({}))
        return round;
    if (!service.waitForOutput("receiver found", 30000)) {
        std::fprintf(stderr, "the service found no receiver\n");
        return round;
    }
    const double cpuAtStart = cpuMs(service.pid());
    if (!service.waitForOutput("receiver lost", 600000))
        std::fprintf(stderr, "the recording did not end\n");
    round.serviceCpuMs = cpuMs(service.pid()) - cpuAtStart;
    QThread::msleep(500);  // the driver takes the last records
    round.logBytes = double(service.output().toUtf8().size() + driver.output().toUtf8().size());
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    const long packets = argc > 1 ? std::max(1000L, std::atol(argv[1])) : 40000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QCoreApplication application(argc, argv);
    SuiteEnvironment environment;
    XvfbServer x;
    if (!x.isRunning()) {
        std::fprintf(stderr, "no virtual display\n");
        return 1;
    }

    const std::vector<vantor::PacketRecord> strokes = skrib::bench::squareStrokes(packets);
    const double count = double(strokes.size());

    std::printf("%zu packets a round, %d rounds\n", strokes.size(), rounds);
    std::printf("%-10s %14s %16s %22s\n", "traces", "log bytes/pkt", "log MB per hour", "service CPU ms/1000 pkt");
    double sums[2][2] = {};
    for (int r = 0; r < rounds; ++r) {
        for (bool traces : {true, false}) {
            // A recording plays once: each run its own copy.
            const QString recording = environment.root() + QStringLiteral("/pen-%1-%2.rec").arg(r).arg(traces);
            vantor::WriteRecording(recording.toStdString(), strokes);
            const Round round = run(environment, recording, x.display(), traces);
            const double perPacket = round.logBytes / count;
            const double cpuPer1000 = round.serviceCpuMs * 1000.0 / count;
            sums[traces][0] += perPacket;
            sums[traces][1] += cpuPer1000;
            std::printf("%-10s %14.1f %16.2f %22.2f\n", traces ? "all on" : "default", perPacket,
                        perPacket * kPacketsPerSecond * kSecondsPerHour / 1e6, cpuPer1000);
        }
    }
    const double onLog = sums[1][0] / rounds, offLog = sums[0][0] / rounds;
    const double onCpu = sums[1][1] / rounds, offCpu = sums[0][1] / rounds;
    std::printf("mean: all on %.2f MB/h, %.2f ms/1000; default %.3f MB/h, %.2f ms/1000; CPU ratio default/on %.2f\n",
                onLog * kPacketsPerSecond * kSecondsPerHour / 1e6, onCpu,
                offLog * kPacketsPerSecond * kSecondsPerHour / 1e6, offCpu, onCpu > 0 ? offCpu / onCpu : 0.0);
    return 0;
}
