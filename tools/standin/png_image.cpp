/*
 * Builds a PNG file in memory from a seed, with zlib for the compression and the checksums. The
 * raw rows are painted from bytes of the seed's SHA-1, compressed whole, and framed as chunks
 * behind the PNG signature. The same seed and size give the same pixels.
 */
#include "tools/standin/png_image.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <zlib.h>

namespace standin {

namespace {

// The length counts only the data, while the CRC covers the type and the data, hence the joined
// body.
void appendChunk(QByteArray &png, const char type[4], const QByteArray &data)
{
    char length[4];
    qToBigEndian<quint32>(quint32(data.size()), length);
    png.append(length, 4);
    QByteArray body(type, 4);
    body += data;
    png += body;
    char crc[4];
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc);
    png.append(crc, 4);
}

} // namespace

QByteArray makePngImage(const QByteArray &seed, int width, int height)
{
    const QByteArray hash = QCryptographicHash::hash(seed, QCryptographicHash::Sha1);
    const auto byte = [&](int i) { return quint8(hash.at(i)); };

    QByteArray raw;
    raw.reserve((width * 3 + 1) * height);
    for (int y = 0; y < height; ++y) {
        raw.append('\0'); // filter: none
        for (int x = 0; x < width; ++x) {
            // Two of every eight pixels are stripe, in the inverted colour; x + y moves the stripe
            // by one pixel per row, which makes it diagonal.
            const bool stripe = ((x + y + byte(6)) % 8) < 2;
            raw.append(char(stripe ? 255 - byte(0) : byte(0)));
            raw.append(char(stripe ? 255 - byte(1) : byte(1)));
            raw.append(char(stripe ? 255 - byte(2) : byte(2)));
        }
    }
    uLongf compressedSize = compressBound(uLong(raw.size()));
    QByteArray compressed(int(compressedSize), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(compressed.data()), &compressedSize,
                  reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    // compress2 has replaced the upper bound with the size really used.
    compressed.truncate(int(compressedSize));

    // Bytes 10 to 12 stay zero: deflate, standard filtering, no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(quint32(width), header.data());
    qToBigEndian<quint32>(quint32(height), header.data() + 4);
    header[8] = 8;  // bits per sample
    header[9] = 2;  // truecolour
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace standin
