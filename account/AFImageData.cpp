/*
 * Recognises five picture formats by checking fixed positions in the bytes, without decoding
 * pixels. The exported function tries one format after another and stops at the first match. Each
 * test checks the length before it reads, because the big- and little-endian readers index the
 * array with no bounds check of their own.
 */
#include "account/AFImageData.h"

#include <array>
#include <cstdint>

namespace {

quint32 be32(const QByteArray &d, qsizetype at)
{
    return quint32(quint8(d[at])) << 24 | quint32(quint8(d[at + 1])) << 16 | quint32(quint8(d[at + 2])) << 8
           | quint32(quint8(d[at + 3]));
}

quint32 le16(const QByteArray &d, qsizetype at) { return quint32(quint8(d[at])) | quint32(quint8(d[at + 1])) << 8; }

quint32 crc32(const char *data, qsizetype length)
{
    // Built once, on the first call, and only read afterwards, so each byte then costs a single
    // lookup.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        c = table[(c ^ quint8(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool isPNG(const QByteArray &d)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    // The 8 signature bytes plus a 25-byte header chunk (4 length, 4 type, 13 data, 4 CRC) keep
    // the reads below, up to offset 32, in range.
    if (d.size() < 8 + 25 || !d.startsWith(signature))
        return false;
    if (be32(d, 8) != 13 || d.mid(12, 4) != "IHDR")
        return false;
    // The CRC covers type and data, 4 + 13 = 17 bytes from offset 12, so the stored value follows
    // at 29.
    if (crc32(d.constData() + 12, 17) != be32(d, 29))
        return false;
    return be32(d, 16) > 0 && be32(d, 20) > 0;
}

bool isJPEG(const QByteArray &d)
{
    return d.size() >= 6 && quint8(d[0]) == 0xFF && quint8(d[1]) == 0xD8 && quint8(d[2]) == 0xFF
           && quint8(d[d.size() - 2]) == 0xFF && quint8(d[d.size() - 1]) == 0xD9;
}

bool isGIF(const QByteArray &d)
{
    return d.size() >= 13 && (d.startsWith("GIF87a") || d.startsWith("GIF89a")) && le16(d, 6) > 0 && le16(d, 8) > 0;
}

bool isBMP(const QByteArray &d)
{
    return d.size() >= 26 && d.startsWith("BM") && le16(d, 18) + le16(d, 20) > 0;
}

bool isWebP(const QByteArray &d)
{
    return d.size() >= 16 && d.startsWith("RIFF") && d.mid(8, 4) == "WEBP" && d.mid(12, 3) == "VP8";
}

} // namespace

bool AFIsImageData(const QByteArray &data)
{
    return isPNG(data) || isJPEG(data) || isGIF(data) || isBMP(data) || isWebP(data);
}
