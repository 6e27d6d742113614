// Text in a record's fixed-size field: NUL-padded, cut to fit, read up to
// its first NUL. Monitor names and identities travel as UTF-8, cut where a
// character starts, so that both ends cut one name alike.
//
// Threads: any; no state.
#pragma once

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace skrib {

// The field is zero already; its last byte stays zero where keepTerminator.
inline void putRecordBytes(char *field, std::size_t size, const QByteArray &bytes, bool keepTerminator = true)
{
    const std::size_t room = keepTerminator ? size - 1 : size;
    std::memcpy(field, bytes.constData(), std::min(room, std::size_t(bytes.size())));
}

template <std::size_t N>
void putRecordText(char (&field)[N], const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (std::size_t(utf8.size()) > N - 1) {
        qsizetype cut = qsizetype(N - 1);
        while (cut > 0 && (utf8[cut] & 0xC0) == 0x80)  // a continuation byte: not a character's start
            --cut;
        utf8.truncate(cut);
    }
    putRecordBytes(field, N, utf8);
}

inline QString recordText(const char *field, std::size_t size)
{
    return QString::fromUtf8(field, qsizetype(::strnlen(field, size)));
}

template <std::size_t N>
QString recordText(const char (&field)[N])
{
    return recordText(field, N);
}

} // namespace skrib
