// Arbitrary bytes as the service's stream to a client, cut into arbitrary
// pieces, through the record framer and SkribMonitor's decoding.
//
// Input: byte 0 holds in its low 4 bits how many plan bytes follow; the rest
// is the stream. The plan bytes, used in turn, give the size of each piece
// (low 7 bits + 1; 0x7F: all that is left) and, in the top bit, a pause
// after it: the 50 ms in which the monitor takes a lone word 1 as a
// toggle-palette request. The stream always ends with a pause.
//
// Besides crashes and sanitizer reports it checks that the framer cuts the
// same records whatever the pieces, that each record is as long as its type
// says, and that the monitor decodes each record exactly once: its signals
// are counted against a framer fed the same pieces.
#include "protocol.h"
#include "recordframer.h"
#include "skribmonitor.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace skrib;
using skrib::client::SkribMonitor;

// Undefined behaviour ends the run like a crash.
extern "C" const char *__ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

struct Application {
    Application()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    }
    int argc = 1;
    char name[16] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// What a monitor should have signalled for the records of a stream.
struct Signals {
    int connectionType = 0;  // one per status record
    int connectedOrLocked = 0;
    int togglePalette = 0;   // palette records and lone words
    int drButton = 0;
    int wenboardButton = 0;
    int hardwareInfo = 0;
    int diagnostics = 0;
    int deviceInfo = 0;
    int powerDownMode = 0;

    bool operator==(const Signals &) const = default;

    void count(const FramedRecord &record)
    {
        switch (record.type) {
        case SKRIB_EVENT_STATUS:
            ++connectionType;
            ++connectedOrLocked;
            break;
        case SKRIB_EVENT_TOGGLE_PALETTE:
            ++togglePalette;
            break;
        case SKRIB_EVENT_DR_BUTTON:
            ++drButton;
            break;
        case SKRIB_EVENT_WENBOARD_BUTTON:
            ++wenboardButton;
            break;
        case SKRIB_EVENT_HW_INFO:
            ++hardwareInfo;
            break;
        case SKRIB_EVENT_DIAGNOSTICS:
            ++diagnostics;
            break;
        case SKRIB_EVENT_DEVICE_INFO:
            ++deviceInfo;
            break;
        case SKRIB_EVENT_POWER_DOWN_MODE:
            ++powerDownMode;
            break;
        default:
            break;
        }
    }
};

void checkRecord(const FramedRecord &record)
{
    check(record.bytes.size() == RecordFramer::recordSize(record.type));
    std::int32_t first = 0;
    std::memcpy(&first, record.bytes.data(), sizeof first);
    check(record.type == RecordFramer::recordType(first));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Application application;
    if (size == 0)
        return 0;
    const std::size_t planSize = std::min<std::size_t>(data[0] & 0x0F, size - 1);
    const std::uint8_t *plan = data + 1;
    const std::uint8_t *stream = plan + planSize;
    const std::size_t streamSize = size - 1 - planSize;

    // The stream whole, as the reference for the framing.
    std::vector<FramedRecord> whole;
    {
        RecordFramer framer;
        framer.append(stream, streamSize);
        FramedRecord record;
        while (framer.next(record)) {
            checkRecord(record);
            whole.push_back(record);
        }
        std::size_t framed = 0;
        for (const FramedRecord &r : whole) {
            check(std::memcmp(r.bytes.data(), stream + framed, r.bytes.size()) == 0);
            framed += r.bytes.size();
        }
        check(framed + framer.pendingBytes() == streamSize);
    }

    // A calibration client's monitor: a calibration request in a position
    // record quits (nothing, without an event loop) instead of starting a
    // program.
    SkribMonitor monitor(false, true, true);
    Signals seen;
    QObject::connect(&monitor, &SkribMonitor::receiverSkribConnectionType, [&] { ++seen.connectionType; });
    QObject::connect(&monitor, &SkribMonitor::receiverConnected, [&] { ++seen.connectedOrLocked; });
    QObject::connect(&monitor, &SkribMonitor::receiverLocked, [&] { ++seen.connectedOrLocked; });
    QObject::connect(&monitor, &SkribMonitor::togglePalettePressed, [&] { ++seen.togglePalette; });
    QObject::connect(&monitor, &SkribMonitor::DRButton, [&] { ++seen.drButton; });
    QObject::connect(&monitor, &SkribMonitor::WenboardButton, [&] { ++seen.wenboardButton; });
    QObject::connect(&monitor, &SkribMonitor::hardwareInfoUpdated, [&] { ++seen.hardwareInfo; });
    QObject::connect(&monitor, &SkribMonitor::hardwareDiagnosticsComplete, [&] { ++seen.diagnostics; });
    QObject::connect(&monitor, &SkribMonitor::deviceInfoUpdated, [&] { ++seen.deviceInfo; });
    QObject::connect(&monitor, &SkribMonitor::powerDownModeUpdated, [&] { ++seen.powerDownMode; });

    // The same pieces through a framer of our own, with the lone-word rule.
    RecordFramer pieces;
    Signals expected;
    std::vector<FramedRecord> unbroken;  // the records until the first lone word is taken
    bool brokenByLoneWord = false;
    FramedRecord lastStatus{-1, {}}, lastDiagnostics{-1, {}};

    auto pause = [&] {
        // Nothing more arrives for a while: the monitor's lone-word timer fires.
        if (QTimer *timer = monitor.findChild<QTimer *>(); timer && timer->isActive()) {
            timer->stop();
            QMetaObject::invokeMethod(timer, "timeout");
        }
        if (pieces.pendingBytes() == sizeof(std::int32_t) && pieces.pendingFirstWord() == 1) {
            pieces.clear();
            ++expected.togglePalette;
            brokenByLoneWord = true;
        }
    };

    std::size_t offset = 0;
    for (std::size_t step = 0; offset < streamSize; ++step) {
        std::size_t piece = streamSize - offset;
        bool pauseAfter = false;
        if (planSize > 0) {
            const std::uint8_t p = plan[step % planSize];
            if ((p & 0x7F) != 0x7F)
                piece = std::min<std::size_t>(piece, (p & 0x7F) + 1u);
            pauseAfter = p & 0x80;
        }
        monitor.decode(QByteArray(reinterpret_cast<const char *>(stream + offset), qsizetype(piece)));
        pieces.append(stream + offset, piece);
        offset += piece;
        FramedRecord record;
        while (pieces.next(record)) {
            checkRecord(record);
            expected.count(record);
            if (record.type == SKRIB_EVENT_STATUS)
                lastStatus = record;
            if (record.type == SKRIB_EVENT_DIAGNOSTICS)
                lastDiagnostics = record;
            if (!brokenByLoneWord)
                unbroken.push_back(record);
        }
        if (pauseAfter)
            pause();
    }
    pause();

    // Whatever the pieces, the same records (up to a lone word taken).
    if (!brokenByLoneWord) {
        check(unbroken.size() == whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            check(unbroken[i].bytes == whole[i].bytes);
    }

    // Each record decoded once, and the last of a kind is what the monitor keeps.
    check(seen == expected);
    if (lastStatus.type == SKRIB_EVENT_STATUS)
        check(std::memcmp(monitor.status().data(), lastStatus.bytes.data(), sizeof monitor.status()) == 0);
    if (lastDiagnostics.type == SKRIB_EVENT_DIAGNOSTICS)
        for (std::size_t i = 0; i < monitor.diagnostics().size(); ++i) {
            // The first payload word's offset written out, not the monitor's.
            constexpr std::size_t kFirstPayloadWord = 8;
            check(monitor.diagnostics()[i] == netWord(storedWordAt(lastDiagnostics.bytes, kFirstPayloadWord + 4 * i)));
        }
    return 0;
}
