/*
 * Tests the leading bytes against fixed signatures in turn and returns the first match, so data
 * too short or unknown gives an empty name.
 */
#include "platform/image_format.h"

namespace platform {

QByteArray imageFormatForData(const QByteArray &data)
{
    const auto startsWith = [&data](const char *signature, qsizetype length, qsizetype at = 0) {
        return data.size() >= at + length && data.mid(at, length) == QByteArray::fromRawData(signature, length);
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8))
        return QByteArrayLiteral("png");
    if (startsWith("\xff\xd8\xff", 3))
        return QByteArrayLiteral("jpeg");
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6))
        return QByteArrayLiteral("gif");
    // RIFF is a container shared with other formats, so the form name at byte 8 must match too.
    if (startsWith("RIFF", 4) && startsWith("WEBP", 4, 8))
        return QByteArrayLiteral("webp");
    if (startsWith("BM", 2) && data.size() >= 26)
        return QByteArrayLiteral("bmp");
    if (startsWith("\x00\x00\x01\x00", 4) && data.size() >= 22)
        return QByteArrayLiteral("ico");
    return {};
}

} // namespace platform
