// What the pen's diagnostics cost: the service's pen path (a packet the
// receiver sends to the position record a client reads) without a
// diagnostics client and with the pen view watching, runs alternated in one
// run; and the view's own processor time while it draws the 200 Hz stream,
// and its wake-ups at rest.
//
// The receiver is the simulated one on a pseudo-terminal, told each packet
// to send; the service and skrib-pen-view (on a virtual display) are the
// real programs.
//
//   diagnostics_bench [packets-per-run]
#include "loopbackclient.h"
#include "processusage.h"
#include "recording_synth.h"
#include "simulator_process.h"
#include "serviceprocess.h"
#include "xvfbserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

using namespace skrib;
using namespace skrib::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kInterval = std::chrono::milliseconds(5);  // 200 Hz
constexpr int kRestSeconds = 10;

[[noreturn]] void fail(const char *why)
{
    std::fprintf(stderr, "diagnostics_bench: %s\n", why);
    std::exit(1);
}

// Voluntary context switches of all the process's threads: its wake-ups.
long wakeUps(qint64 pid)
{
    long total = 0;
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(24).trimmed().toLong();
    }
    return total;
}

struct Latencies {
    double p50 = 0, p99 = 0;
};

// The packets go out at 200 Hz; each position record's latency is from the
// newest packet sent before it arrived (the filter holds a sample or two, the
// same in every run).
Latencies run(sim::SimulatorProcess &receiver, LoopbackClient &client, const std::vector<std::string> &packets,
              LoopbackClient *reader = nullptr)
{
    std::vector<double> latencies;
    Clock::time_point lastSent;
    auto next = Clock::now();
    for (const std::string &send : packets) {
        next += kInterval;
        lastSent = Clock::now();  // the packet goes out before the simulator answers
        receiver.control(send);
        while (Clock::now() < next) {
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count());
            const auto got = client.readRecord(std::max(0, std::min(left, 1)));
            if (got && got->type == SKRIB_EVENT_POSITION)
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - lastSent).count());
            while (reader && reader->readRecord(0)) {
            }
        }
    }
    while (client.readRecord(200) || (reader && reader->readRecord(0))) {
    }
    // The filter passes most samples on, some later, some several at once.
    if (latencies.size() < packets.size() / 4) {
        std::fprintf(stderr, "%zu position records for %zu packets; first: %s\n", latencies.size(), packets.size(),
                     packets.front().c_str());
        fail("the position records did not come");
    }
    std::sort(latencies.begin(), latencies.end());
    return {latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const long perRun = argc > 1 ? std::max(200L, std::atol(argv[1])) : 2000;
    // Strokes of 200 samples round a square, with a little noise.
    std::ostringstream description;
    description << "rate 200\nnoise 0.5 3\n";
    for (long s = 0; s < perRun / 201; ++s)
        description << "down 1000 1000\nline 1400 1000 8\nline 1400 1400 8\nline 1000 1400 8\nline 1000 1000 8\nup\n";
    const auto synth = vantor::SynthesizeRecording(description.str());
    if (!synth.error.empty())
        fail(synth.error.c_str());

    std::vector<std::string> packets;
    for (const vantor::PacketRecord &record : synth.records) {
        std::string line = "send";
        for (unsigned char byte : record.packet) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", byte);
            line += hex;
        }
        packets.push_back(line);
    }

    SuiteEnvironment environment;
    sim::SimulatorProcess receiver(SKRIB_RECEIVER_SIM_PATH, {"--set", "device-info=02 2D 00 03 01 19"});
    const auto device = receiver.readLine();
    if (!device)
        fail("the simulated receiver did not start");
    ProgramProcess service(environment, QStringLiteral(SKRIB_DRIVER_PATH));
    const ServiceOnSerialLine on = serviceOnSerialLine(environment.environment(), QString::fromStdString(*device));
    QProcessEnvironment env = on.environment;
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    service.setEnvironment(env);
    if (!service.start(on.arguments)
        || !service.waitForOutput("receiver found on", 20000))
        fail("the service did not find the receiver");
    LoopbackClient client;
    if (!client.connectToService(10000) || !client.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "bench"))
        fail("no subscription");

    XvfbServer display(1280, 800);
    env.insert("DISPLAY", display.display());
    ProgramProcess view(environment, QStringLiteral(SKRIB_PEN_VIEW_PATH));
    view.setEnvironment(env);

    // A diagnostics client that only reads: the service's own cost, apart
    // from the view's drawing on the same cores.
    LoopbackClient reader;
    if (!reader.connectToService(10000) || !reader.subscribe(SKRIB_FORMAT_NO_POSITIONS, 0, "reader"))
        fail("no reader");

    Latencies without[2], reading[2], with[2];
    double viewCpuMs = 0, viewSeconds = 0;
    for (int round = 0; round < 2; ++round) {
        without[round] = run(receiver, client, packets);
        reader.askPenDiagnostics(true);
        reading[round] = run(receiver, client, packets, &reader);
        reader.askPenDiagnostics(false);
        if (!view.isRunning()) {
            if (!view.start({}) || !service.waitForOutput("asks for the pen's diagnostics", 20000))
                fail("the pen view did not ask for the diagnostics");
        }
        const double cpuBefore = cpuMs(view.pid());
        const auto started = Clock::now();
        with[round] = run(receiver, client, packets);
        viewCpuMs += cpuMs(view.pid()) - cpuBefore;
        viewSeconds += std::chrono::duration<double>(Clock::now() - started).count();
        // The view stays; the next run without it needs it gone.
        view.kill();
        if (!waitFor([&] { return service.output().contains("no longer wants") || !view.isRunning(); }, 5000))
            fail("the view did not end");
        QThread::msleep(300);
    }

    // At rest: the view's wake-ups (voluntary context switches) with no pen.
    if (!view.start({}) || !service.waitForOutput("asks for the pen's diagnostics", 20000))
        fail("the pen view did not start again");
    QThread::msleep(2000);  // settled
    const long switchesBefore = wakeUps(view.pid());
    QThread::msleep(kRestSeconds * 1000);
    const long switches = wakeUps(view.pid()) - switchesBefore;

    std::printf("service pen path, packet to position record, %ld packets a run at 200 Hz (us):\n", perRun);
    for (int round = 0; round < 2; ++round)
        std::printf("  round %d: none p50 %.0f p99 %.0f; a client reading them p50 %.0f p99 %.0f; the pen view "
                    "watching p50 %.0f p99 %.0f\n",
                    round + 1, without[round].p50, without[round].p99, reading[round].p50, reading[round].p99,
                    with[round].p50, with[round].p99);
    const double p99Without = (without[0].p99 + without[1].p99) / 2, p99With = (with[0].p99 + with[1].p99) / 2,
                 p99Reading = (reading[0].p99 + reading[1].p99) / 2;
    std::printf("  p99 a reading client / none: %.3f; the pen view / none: %.3f (goal at most 1.10)\n",
                p99Reading / p99Without, p99With / p99Without);
    std::printf("pen view: %.1f %% of a core while the 200 Hz stream is drawn (goal under 10 %%)\n",
                100 * viewCpuMs / 1000 / viewSeconds);
    std::printf("pen view at rest: %.2f wake-ups a second over %d s (goal at most 1)\n", double(switches) / kRestSeconds,
                kRestSeconds);
    return 0;
}
