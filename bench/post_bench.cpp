// Posting one position record to 1, 4 and 16 subscribed clients over real
// loopback sockets, each client reading on a thread of its own: posts per
// second and the time of one post (p50, p99, max).
//
//   post_bench [posts]     traces are written to standard error; send it to
//                          /dev/null, or set QT_LOGGING_RULES="*.debug=false"
#include "calilumointerface.h"
#include "loopbackclient.h"
#include "lumoconnection.h"
#include "serviceprocess.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/socket.h>

using namespace skrib;
using namespace skrib::test;
using Clock = std::chrono::steady_clock;

namespace {

// One row of the printed table; the three times are in microseconds, and allDelivered tells
// whether every client counted at least as many records as were posted before the final wait gave
// up.
struct Result {
    int clients;
    double postsPerSecond;
    double p50us, p99us, maxUs;
    bool allDelivered;
};

// Subscribes the clients and lets readers count what arrives while the posts are timed. It then
// disconnects the clients and waits until the interface counts none, so the next call starts from
// zero clients.
Result run(CaliLumoInterface &interface, int clientCount, int posts)
{
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    for (int i = 0; i < clientCount; ++i) {
        clients.push_back(std::make_unique<LoopbackClient>());
        clients.back()->connectToService();
        clients.back()->subscribe(SKRIB_FORMAT_DEVICE_UNITS);
    }
    // Posting before the interface counts every client could leave a late client short of records,
    // and the delivery check would then fail.
    waitFor([&] { return interface.clientCount() == clientCount; });
    // Whatever connecting and subscribing left queued is read away first, so the readers count
    // only the posted records.
    for (auto &client : clients)
        while (client->readRecord(200)) {
        }

    std::atomic<bool> stop{false};
    // One counter per client, written by that client's reader and read by the main thread in the
    // delivery wait, hence atomic.
    std::vector<std::atomic<long>> received(static_cast<std::size_t>(clientCount));
    std::vector<std::thread> readers;
    for (int i = 0; i < clientCount; ++i) {
        readers.emplace_back([&, i] {
            std::vector<char> buffer(1 << 16);
            long bytes = 0;
            while (!stop) {
                const ssize_t n = ::recv(clients[std::size_t(i)]->descriptor(), buffer.data(), buffer.size(), 0);
                if (n > 0) {
                    bytes += n;
                    // Bytes are counted rather than recv calls, because one recv can carry part of
                    // a record or several records; a record and a half counts as one until the
                    // rest arrives.
                    received[std::size_t(i)] = bytes / long(kEventRecordSize);
                } else if (n == 0) {
                    break;
                } else {
                    // A failed recv yields and loops back to check stop.
                    std::this_thread::yield();
                }
            }
        });
    }

    // The event is zero-initialised and x is set per post, so each record carries a different
    // position.
    SkribEvent event{};
    event.position.type = SKRIB_EVENT_POSITION;
    event.position.toolCode = kToolStylus;
    std::vector<double> times;
    times.reserve(std::size_t(posts));
    const auto start = Clock::now();
    for (int i = 0; i < posts; ++i) {
        event.position.x = i;
        // Each post is timed alone for the percentiles, while start covers the whole loop for
        // posts per second.
        const auto before = Clock::now();
        interface.postEvent(event);
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - before).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The wait has a limit of 30000. If it runs out, delivered is false but the timings are still
    // reported.
    const bool delivered = waitFor(
        [&] {
            return std::all_of(received.begin(), received.end(), [&](const auto &n) { return n >= posts; });
        },
        30000);
    stop = true;
    // Readers are joined before the clients are destroyed, since each reader uses its client's
    // descriptor.
    for (auto &reader : readers)
        reader.join();
    clients.clear();
    waitFor([&] { return interface.clientCount() == 0; });

    std::sort(times.begin(), times.end());
    // The index is p times the count, clamped to the last element: with 200000 sorted times, p =
    // 0.99 picks index 198000.
    auto percentile = [&](double p) { return times[std::min(times.size() - 1, std::size_t(p * double(times.size())))]; };
    return {clientCount, posts / seconds, percentile(0.50), percentile(0.99), times.back(), delivered};
}

} // namespace

int main(int argc, char **argv)
{
    const int posts = argc > 1 ? std::atoi(argv[1]) : 200000;
    QCoreApplication application(argc, argv);
    SuiteEnvironment environment;
    environment.applyToThisProcess();
    LumoConnection connection(WB_CONNECTION_DEFAULT, QString());
    CaliLumoInterface interface(&connection);
    if (!interface.isListening()) {
        std::fprintf(stdout, "cannot listen on 127.0.0.1:%d (is a service running?)\n", kServicePort);
        return 1;
    }

    std::printf("%-8s %14s %10s %10s %10s %s\n", "clients", "posts/s", "p50 us", "p99 us", "max us", "delivered");
    // All three runs share one interface, which relies on the previous run leaving no clients
    // behind.
    for (int clients : {1, 4, 16}) {
        const Result r = run(interface, clients, posts);
        std::printf("%-8d %14.0f %10.2f %10.2f %10.1f %s\n", r.clients, r.postsPerSecond, r.p50us, r.p99us, r.maxUs,
                    r.allDelivered ? "all" : "NOT ALL");
        std::fflush(stdout);
    }
    return 0;
}
