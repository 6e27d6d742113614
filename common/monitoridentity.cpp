/*
 * Parses a raw EDID block into the strings a monitor is recognised by. isEdid gates every public
 * function on the header bytes, a size of at least 128 and the checksum; only then are the maker
 * letters, product code, serial number and descriptor texts read at fixed offsets. edidIdentity
 * and edidNames combine these with different fallbacks, and monitorIdentity falls back further to
 * the given name when the block is not valid.
 */
#include "monitoridentity.h"

#include <algorithm>
#include <numeric>

namespace skrib {

namespace {

constexpr unsigned char kEdidHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
constexpr std::size_t kMakerOffset = 8, kProductOffset = 10, kSerialOffset = 12;
constexpr std::size_t kDescriptorOffsets[4] = {54, 72, 90, 108};
constexpr std::size_t kDescriptorSize = 18, kDescriptorTextOffset = 5;
constexpr unsigned char kSerialTextTag = 0xff, kMonitorNameTag = 0xfc;

bool isEdid(const unsigned char *edid, std::size_t size)
{
    if (!edid || size < kEdidBlockSize || !std::equal(std::begin(kEdidHeader), std::end(kEdidHeader), edid))
        return false;
    // The first 128 bytes must sum to a multiple of 256; bytes past the first block are not
    // checked.
    return std::accumulate(edid, edid + kEdidBlockSize, 0u) % 256 == 0;
}

// The text of a display descriptor with that tag: up to 13 characters, ended
// by a line feed, padded with spaces.
QString descriptorText(const unsigned char *edid, unsigned char tag)
{
    for (std::size_t offset : kDescriptorOffsets) {
        const unsigned char *d = edid + offset;
        // A display descriptor starts with three zero bytes and holds its tag in byte 3; the first
        // descriptor with the tag wins.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != tag)
            continue;
        QString text;
        // Non-printable bytes are dropped rather than ending the text, and trimmed() removes the
        // space padding.
        for (std::size_t i = kDescriptorTextOffset; i < kDescriptorSize && d[i] != '\n'; ++i)
            if (d[i] >= 0x20 && d[i] < 0x7f)
                text += QLatin1Char(char(d[i]));
        return text.trimmed();
    }
    return {};
}

// Three letters of five bits each, 'A' = 1, big-endian.
QString makerLetters(const unsigned char *edid)
{
    const unsigned maker = unsigned(edid[kMakerOffset]) << 8 | edid[kMakerOffset + 1];
    QString letters;
    for (int shift : {10, 5, 0}) {
        const unsigned letter = (maker >> shift) & 0x1f;
        letters += (letter >= 1 && letter <= 26) ? QLatin1Char(char('A' + letter - 1)) : QLatin1Char('?');
    }
    return letters;
}

unsigned productCode(const unsigned char *edid)
{
    // Stored low byte first: bytes 0xb1, 0xa0 give 0xa0b1.
    return unsigned(edid[kProductOffset]) | unsigned(edid[kProductOffset + 1]) << 8;
}

quint32 serialNumber(const unsigned char *edid)
{
    return quint32(edid[kSerialOffset]) | quint32(edid[kSerialOffset + 1]) << 8 | quint32(edid[kSerialOffset + 2]) << 16
        | quint32(edid[kSerialOffset + 3]) << 24;
}

} // namespace

QString edidIdentity(const unsigned char *edid, std::size_t size)
{
    if (!isEdid(edid, size))
        return {};
    const quint32 serial = serialNumber(edid);
    // A serial number of 0 falls back to the serial descriptor's text, which may itself be empty;
    // trimmed() then drops the trailing space.
    const QString serialText = serial ? QString::number(serial) : descriptorText(edid, kSerialTextTag);
    // toUpper also uppercases the hex product code and the serial text, so a0b1 becomes A0B1.
    return QStringLiteral("EDID %1 %2 %3")
        .arg(makerLetters(edid))
        .arg(productCode(edid), 4, 16, QLatin1Char('0'))
        .arg(serialText)
        .toUpper()
        .trimmed();
}

std::optional<EdidNames> edidNames(const unsigned char *edid, std::size_t size)
{
    if (!isEdid(edid, size))
        return std::nullopt;
    EdidNames names{makerLetters(edid), descriptorText(edid, kMonitorNameTag), descriptorText(edid, kSerialTextTag)};
    if (names.product.isEmpty())
        names.product = QStringLiteral("0x%1").arg(productCode(edid), 4, 16, QLatin1Char('0'));
    if (names.serial.isEmpty())
        names.serial = QStringLiteral("0x%1").arg(serialNumber(edid), 8, 16, QLatin1Char('0'));
    return names;
}

QString edidMonitorName(const unsigned char *edid, std::size_t size)
{
    return isEdid(edid, size) ? descriptorText(edid, kMonitorNameTag) : QString();
}

QString monitorIdentity(const unsigned char *edid, std::size_t size, const QString &monitorName)
{
    const QString identity = edidIdentity(edid, size);
    return identity.isEmpty() ? QStringLiteral("name ") + monitorName : identity;
}

} // namespace skrib
