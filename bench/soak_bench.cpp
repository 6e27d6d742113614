// A long run of the service: a recording of two million pen samples, played
// with zero delays, through the service process to two clients that read
// every record and a third that keeps connecting, subscribing and leaving.
// Records per second, and the service's resident memory and open
// descriptors at the start, after the first tenth and at the end.
//
//   soak_bench [samples]
#include "loopbackclient.h"
#include "processusage.h"
#include "square_strokes.h"
#include "serviceprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

using namespace skrib;
using namespace skrib::test;
using Clock = std::chrono::steady_clock;

namespace {

// A snapshot of the service process; an rssKiB of zero stands for a snapshot not yet taken, which
// the tenth-way check in main relies on.
struct Usage {
    long rssKiB = 0;
    long descriptors = 0;
};

// Resident memory comes from the VmRSS line of the process status; descriptors are counted as the
// entries of its /proc fd directory.
Usage usageOf(qint64 pid)
{
    Usage usage;
    usage.rssKiB = statusKiB(pid, "VmRSS");
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    // The error_code overloads keep a vanished process or unreadable directory from throwing:
    // counting just stops at the first error, leaving what was counted so far.
    for (auto it = std::filesystem::directory_iterator(fds, error); !error && it != end(it); it.increment(error))
        ++usage.descriptors;
    return usage;
}

// A client that reads every record on a thread of its own and counts the
// position records until the receiver is lost.
class SteadyReader {
public:
    // The client is connected and subscribed before the thread starts, so run only ever reads a
    // subscribed socket.
    SteadyReader()
    {
        m_client.connectToService(10000);
        m_client.subscribe(SKRIB_FORMAT_DEVICE_UNITS, 0, "soak");
        m_thread = std::thread([this] { run(); });
    }
    // Join blocks until run returns, that is until the receiver is lost or the connection ends.
    ~SteadyReader() { m_thread.join(); }
    long positions() const { return m_positions; }
    bool connected() const { return m_connected; }
    bool ended() const { return m_ended; }

private:
    // Bytes pile up in the buffer until at least one whole record is there; recv after a
    // one-second poll, a retry on EAGAIN or EINTR, and any other failure or a closed connection
    // ends the loop.
    void run()
    {
        std::vector<char> buffer(1 << 16);
        std::size_t held = 0;
        for (;;) {
            pollfd readable{m_client.descriptor(), POLLIN, 0};
            ::poll(&readable, 1, 1000);
            const ssize_t n = ::recv(m_client.descriptor(), buffer.data() + held, buffer.size() - held, 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                break;
            held += std::size_t(n);
            std::size_t at = 0;
            // Only whole records are decoded; a trailing partial record stays for the next recv.
            for (; held - at >= kEventRecordSize; at += kEventRecordSize) {
                // The record's type is its first four bytes and, for status records, the connected
                // flag the next four, read in native byte order.
                std::int32_t type = 0, connected = 0;
                std::memcpy(&type, buffer.data() + at, 4);
                std::memcpy(&connected, buffer.data() + at + 4, 4);
                if (type == SKRIB_EVENT_POSITION)
                    ++m_positions;
                else if (type == SKRIB_EVENT_STATUS && connected)
                    m_connected = true;
                else if (type == SKRIB_EVENT_STATUS && m_connected) {
                    m_ended = true;
                    return;
                }
            }
            // The leftover partial record moves to the buffer's start so the next recv appends to
            // it.
            std::memmove(buffer.data(), buffer.data() + at, held - at);
            held -= at;
        }
        // Reached when the connection closes or fails, so main's wait also ends then.
        m_ended = true;
    }

    LoopbackClient m_client;
    std::thread m_thread;
    // Atomic because main reads these from its own thread while run writes them.
    std::atomic<long> m_positions{0};
    std::atomic<bool> m_connected{false}, m_ended{false};
};

} // namespace

int main(int argc, char **argv)
{
    // Strokes are made per 200 samples, so 200 is the least that yields one stroke.
    const long samples = argc > 1 ? std::max(200L, std::atol(argv[1])) : 2000000;
    QCoreApplication application(argc, argv);
    SuiteEnvironment environment;

    const QString recording = environment.root() + QStringLiteral("/soak.rec");
    vantor::WriteRecording(recording.toStdString(), skrib::bench::squareStrokes(samples));

    QProcessEnvironment env = environment.environment();
    // Points the service at the recording instead of a real receiver.
    env.insert("SKRIB_WBAPI_PORT", "file:" + recording);
    env.insert("QT_LOGGING_RULES", "*.debug=false");
    QProcess service;
    service.setProcessEnvironment(env);
    service.setStandardOutputFile(QProcess::nullDevice());
    service.setStandardErrorFile(QProcess::nullDevice());  // the SDK traces every sample
    service.start(QStringLiteral(SKRIB_DRIVER_PATH), {"-exec"});
    if (!service.waitForStarted()) {
        std::printf("the service did not start\n");
        return 1;
    }

    SteadyReader first, second;
    std::atomic<bool> stop{false};
    std::atomic<long> churns{0};
    // Each cycle a new client connects, subscribes in screen pixels, reads some records and is
    // destroyed at the end of the iteration; only cycles that subscribed are counted.
    std::thread churn([&] {
        while (!stop) {
            LoopbackClient client;
            if (client.connectToService(1000) && client.subscribe(SKRIB_FORMAT_SCREEN_PIXELS, 0, "churn")) {
                client.readBytes(kEventRecordSize * 40, 20);
                ++churns;
            }
        }
    });

    // Measuring starts once the first reader has seen the receiver connected, or has already
    // ended.
    while (!first.connected() && !first.ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const Usage atStart = usageOf(service.processId());
    const auto start = Clock::now();
    Usage afterTenth{}, peak = atStart;
    while (!(first.ended() && second.ended())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Usage now = usageOf(service.processId());
        peak.rssKiB = std::max(peak.rssKiB, now.rssKiB);
        peak.descriptors = std::max(peak.descriptors, now.descriptors);
        // Taken once, at the first 100 ms check where the first reader has passed a tenth of the
        // samples: for 2 000 000 samples, 200 000 positions.
        if (!afterTenth.rssKiB && first.positions() >= samples / 10)
            afterTenth = now;
    }
    // The rate printed below uses the first reader's count over this span, from receiver found
    // until both readers ended.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    churn.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last churn client's entry goes
    const Usage atEnd = usageOf(service.processId());
    service.kill();
    service.waitForFinished();

    std::printf("samples in the recording: %ld\n", samples);
    std::printf("position records: %ld and %ld (the two steady clients), %.0f records/s to each\n",
                first.positions(), second.positions(), double(first.positions()) / seconds);
    std::printf("churning client: %ld connect/subscribe/leave cycles\n", churns.load());
    std::printf("%-14s %10s %12s\n", "service", "RSS KiB", "descriptors");
    std::printf("%-14s %10ld %12ld\n", "start", atStart.rssKiB, atStart.descriptors);
    std::printf("%-14s %10ld %12ld\n", "after 1/10", afterTenth.rssKiB, afterTenth.descriptors);
    std::printf("%-14s %10ld %12ld\n", "end", atEnd.rssKiB, atEnd.descriptors);
    std::printf("%-14s %10ld %12ld\n", "peak", peak.rssKiB, peak.descriptors);
    return 0;
}
