/*
 * Writes pen packet records to a recording file as fixed-size vantor::PacketRecord entries. Each
 * entry holds the raw packet bytes and the delay in milliseconds since the previous entry. start()
 * opens a new owner-only file and arms a single-shot timer for the duration. take() appends until
 * the packets' own times pass the duration or a write fails. stop() closes the file and emits
 * finished().
 */
#include "penrecorder.h"

#include "packet_record.h"
#include "protocol.h"

#include <QDateTime>

#include <cstring>

namespace skrib::penview {

// The raw packet is copied byte for byte, so both arrays must be the same size.
static_assert(sizeof(vantor::PacketRecord::packet) == sizeof(SkribPenPacketRecord::packet));

PenRecorder::PenRecorder()
{
    m_end.setSingleShot(true);
    connect(&m_end, &QTimer::timeout, this, &PenRecorder::stop);
}

QString PenRecorder::nameForNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("'pen-'yyyy-MM-dd-HHmmss'.rec'"));
}

bool PenRecorder::start(const QString &path, std::int64_t durationUs)
{
    // Ends any recording under way first, which emits finished() for it.
    stop();
    m_file.setFileName(path);
    // A new file only, for this user alone: a support request's recording.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        m_error = QStringLiteral("cannot make %1: %2").arg(path, m_file.errorString());
        m_file.close();
        return false;
    }
    m_firstUs.reset();
    m_lastMs = 0;
    m_durationUs = durationUs;
    m_written = 0;
    m_error.clear();
    m_end.start(int(durationUs / 1000));
    return true;
}

void PenRecorder::stop()
{
    if (!m_file.isOpen())
        return;
    m_end.stop();
    m_file.close();
    emit finished(m_file.fileName(), m_written);
}

void PenRecorder::take(const FramedRecord &record)
{
    if (!m_file.isOpen() || record.type != SKRIB_EVENT_PEN_PACKET)
        return;
    const auto timeUs = record.field<std::int64_t>(offsetof(SkribPenPacketRecord, timeUs));
    if (!m_firstUs)
        m_firstUs = timeUs;
    const std::int64_t sinceFirstUs = timeUs - *m_firstUs;
    if (sinceFirstUs > m_durationUs) {
        stop();
        return;
    }
    // Delays in whole milliseconds, taken from the first packet's time so
    // that their rounding does not add up.
    const std::int64_t atMs = std::max<std::int64_t>(m_lastMs, sinceFirstUs / 1000);
    vantor::PacketRecord out{};
    out.delayMs = atMs - m_lastMs;
    m_lastMs = atMs;
    std::memcpy(out.packet, record.bytes.data() + offsetof(SkribPenPacketRecord, packet), sizeof out.packet);
    if (m_file.write(reinterpret_cast<const char *>(&out), sizeof out) != qint64(sizeof out) || !m_file.flush()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_file.fileName(), m_file.errorString());
        stop();
        return;
    }
    ++m_written;
}

} // namespace skrib::penview
