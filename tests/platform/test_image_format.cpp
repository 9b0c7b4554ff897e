/*
 * Checks how platform::imageFormatForData names an image format from the first bytes of a file. A
 * table pairs Qt's own output and hand-made headers with the expected name, where an empty name
 * means no match. A second pass gives that name to QImage::loadFromData, so it is also shown to
 * work as a decoder hint.
 */
#include "platform/image_format.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QByteArray encoded(const char *format)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

TEST(ImageFormat, WellKnownSignaturesNameTheirFormat)
{
    // The explicit lengths matter where a header holds zero bytes. Without the 16, the WebP
    // literal would end after \x10, and the WEBP tag at offset 8 would be lost.
    const struct {
        const char *label;
        QByteArray data;
        QByteArray expected;
    } cases[] = {
        {"png written by Qt", encoded("PNG"), "png"},
        {"bmp written by Qt", encoded("BMP"), "bmp"},
        {"jpeg", QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(16, '\0'), "jpeg"},
        {"gif87a", QByteArray("GIF87a") + QByteArray(10, '\0'), "gif"},
        {"gif89a", QByteArray("GIF89a") + QByteArray(10, '\0'), "gif"},
        {"webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
        {"ico", QByteArray("\0\0\1\0\1\0", 6) + QByteArray(16, '\0'), "ico"},
        {"svg is left to its own reader", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), ""},
        {"png signature cut short", QByteArray("\x89PNG\r\n", 6), ""},
        {"riff that is not webp", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), ""},
        {"bmp marker without a header", QByteArray("BM"), ""},
        {"empty", QByteArray(), ""},
        {"text", QByteArray("hello world, not an image"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(platform::imageFormatForData(c.data), c.expected);
    }
    // A named format decodes what Qt wrote.
    for (const char *format : {"PNG", "BMP"}) {
        // Encoded again here, since the table above is local to its loop's checks.
        const QByteArray data = encoded(format);
        QImage image;
        ASSERT_TRUE(image.loadFromData(data, platform::imageFormatForData(data).constData())) << format;
        EXPECT_EQ(image.size(), QSize(3, 2));
    }
}
