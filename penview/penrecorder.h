// The view's "Record": the receiver's pen packets of the next 30 seconds,
// as the service's diagnostics records carry them, written to a recording
// that `penkit play` and the service (SKRIB_WBAPI_PORT=file:PATH) replay.
// Each packet is written as it comes, so what was recorded is kept even if
// the view ends early.
//
// Threads: the thread that owns it.
#pragma once

#include "recordframer.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace skrib::penview {

class PenRecorder : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kDurationUs = 30'000'000;

    PenRecorder();

    // The name of a recording started at this moment ("pen-2026-12-14-153012.rec").
    static QString nameForNow();

    // Starts a new recording at path (never over an existing file); false,
    // with why in error(), when it cannot be made.
    bool start(const QString &path, std::int64_t durationUs = kDurationUs);
    void stop();
    bool isRecording() const { return m_file.isOpen(); }
    QString path() const { return m_file.fileName(); }
    int packetsWritten() const { return m_written; }
    QString error() const { return m_error; }

    // A pen packet record (others are not its).
    void take(const FramedRecord &record);

signals:
    // The recording has ended (its time was up, stop(), or a write failed).
    void finished(const QString &path, int packets);

private:
    QFile m_file;
    QTimer m_end;  // the recording's time, also when no packet comes
    std::optional<std::int64_t> m_firstUs;  // the first packet's time
    std::int64_t m_lastMs = 0;              // the last packet's time from the first, in ms
    std::int64_t m_durationUs = kDurationUs;
    int m_written = 0;
    QString m_error;
};

} // namespace skrib::penview
