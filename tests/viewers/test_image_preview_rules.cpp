// The image preview's plain decisions: where a picture comes from, the signed addresses and what
// a reply's bytes are.
#include "net/AFLogRedaction.h"
#include "tests/support/qstring_printer.h"
#include "viewers/AFImagePreviewRules.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <libheif/heif.h>

#include <gtest/gtest.h>

namespace Rules = AFImagePreviewRules;

namespace {

// Forty hex digits, the length of a SHA-1. The first five characters reappear as folders in the
// signed addresses: A, then B1, then 2C.
const QString kSHA1 = QStringLiteral("AB12CD34EF56AB12CD34EF56AB12CD34EF56AB12");

// Returns an empty array when Qt has no writer for the format. The WebP and TIFF rows therefore
// need the matching image plugins wherever the tests run.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 200));
    return image;
}

// A HEIC file made with the library's own encoder; empty when it has no HEVC encoder.
QByteArray heicBytes(int w, int h)
{
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    QByteArray out;
    // Without an HEVC encoder the whole block is skipped and the empty array is returned. The
    // calling test asserts on that, so the gap shows up as a clear failure and not as a puzzling
    // decode error.
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code == heif_error_Ok) {
        heif_image *image = nullptr;
        heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
        heif_image_add_plane(image, heif_channel_interleaved, w, h, 8);
        // The library may pad its rows, so the stride can be larger than w * 3. Pixels must be
        // addressed with y * stride; using the width would skew the picture.
        int stride = 0;
        uint8_t *data = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * 3; ++x)
                data[y * stride + x] = uint8_t((x + y) & 0xff);
        // The encoded picture is stored in the context, so the encoder and the source image can be
        // released right after this call. The context has to live until it has been written out.
        heif_context_encode_image(context, image, encoder, nullptr, nullptr);
        heif_encoder_release(encoder);
        heif_image_release(image);
        heif_writer writer;
        writer.writer_api_version = 1;
        // The library takes a plain C function pointer, so the lambda can't capture anything and
        // receives the output array through userdata. It appends, so the result is right however
        // many pieces the data arrives in.
        writer.write = [](heif_context *, const void *bytes, size_t size, void *userdata) {
            static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(bytes), qsizetype(size));
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
        };
        heif_context_write(context, &writer, &out);
    }
    // Runs on both paths, whether or not an encoder was found.
    heif_context_free(context);
    return out;
}

// Only the three fields that steer the source and the addresses vary; the ID, parent and name are
// the same for every record.
AFFileNodePtr record(const QString &thumbnail, const QString &pickCode, const QString &sha1)
{
    auto node = AFFileNode::create(QStringLiteral("7"), QStringLiteral("0"), QStringLiteral("p.jpg"));
    node->setThumbnailURL(thumbnail);
    node->setPickCode(pickCode);
    node->setSha1(sha1);
    return node;
}

} // namespace

TEST(ImagePreviewRules, TheSourceAndAddressesFollowWhatTheRecordHolds)
{
    // A fixed clock makes the time in the address predictable: 1700000000 + 3600 gives the
    // t=1700003600 expected below.
    const double now = 1700000000;
    const QString given = QStringLiteral("https://img.example.net/t.jpg");
    // A thumbnail address on the record always leads to the Address source, even beside a pick
    // code. Download is chosen only when there is a pick code and no thumbnail address. The signed
    // addresses depend on the SHA-1 alone, so a record with Download as its source can still have
    // both.
    struct Case {
        const char *what;
        AFFileNodePtr file;
        Rules::Source source;
        bool signedThumbnail;
        bool full;
    } cases[] = {
        {"thumbnail address and pick code", record(given, QStringLiteral("pc"), kSHA1), Rules::Source::Address, true, true},
        {"pick code only", record({}, QStringLiteral("pc"), {}), Rules::Source::Download, false, false},
        {"pick code and SHA-1", record({}, QStringLiteral("pc"), kSHA1), Rules::Source::Download, true, true},
        {"thumbnail address without SHA-1", record(given, {}, {}), Rules::Source::Address, false, false},
        {"a SHA-1 too short gives nothing", record(given, {}, QStringLiteral("AB12")), Rules::Source::Address, false, false},
        {"nothing", record({}, {}, {}), Rules::Source::Address, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rules::chooseSource(*c.file), c.source);
        const Rules::Addresses addresses = Rules::addressesFor(*c.file, now);
        EXPECT_EQ(!addresses.full.isEmpty(), c.full);
        if (c.signedThumbnail) {
            // The two addresses differ in the suffix after the SHA-1: _800 for the thumbnail and
            // _0 for the full picture.
            EXPECT_TRUE(addresses.thumbnail.contains(QStringLiteral("/thumb/A/B1/2C/%1_800?s=").arg(kSHA1)))
                << addresses.thumbnail.toStdString();
            EXPECT_TRUE(addresses.full.contains(QStringLiteral("%1_0?s=").arg(kSHA1)));
            EXPECT_TRUE(addresses.thumbnail.endsWith(QStringLiteral("&t=1700003600")));
        } else if (c.file->sha1().isEmpty()) {
            // Without a SHA-1 the record's own address passes through unchanged, which also covers
            // the rows where it is empty.
            EXPECT_EQ(addresses.thumbnail, c.file->thumbnailURL());
        } else {
            EXPECT_TRUE(addresses.thumbnail.isEmpty()) << "the given address is not used with a SHA-1";
        }
    }
}

TEST(ImagePreviewRules, RepliesAreDecodedFirstAndOnlyOtherBytesAreJudgedAsPages)
{
    const QByteArray heic = heicBytes(64, 48);
    ASSERT_FALSE(heic.isEmpty()) << "the HEIF library can encode HEVC here";
    // The title contains the word "error" and the markup resembles a page. If the text were judged
    // before decoding was tried, this picture would be reported as an error page.
    const QByteArray svg = "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='20'><title>error bars</title>"
                           "<rect width='30' height='20' fill='red'/></svg>";
    // The two binary rows pass explicit lengths because they contain zero bytes, where a plain C
    // string would end. The video row splits its literal after \x18, since the f of "ftyp" would
    // otherwise be read as another hex digit. That row also shows that a file-type box, which HEIC
    // files have too, does not make a reply an image.
    struct Case {
        const char *what;
        QByteArray bytes;
        Rules::ReplyKind kind;
        QSize size;
        QString status;
    } cases[] = {
        {"JPEG", encoded(picture(40, 30), "JPEG"), Rules::ReplyKind::Image, QSize(40, 30), {}},
        {"WebP", encoded(picture(41, 31), "WEBP"), Rules::ReplyKind::Image, QSize(41, 31), {}},
        {"TIFF", encoded(picture(42, 32), "TIFF"), Rules::ReplyKind::Image, QSize(42, 32), {}},
        {"HEIC", heic, Rules::ReplyKind::Image, QSize(64, 48), {}},
        {"SVG with the word error", svg, Rules::ReplyKind::Image, QSize(30, 20), {}},
        {"HTML without permission", QByteArrayLiteral("<html><body>无权限查看</body></html>"), Rules::ReplyKind::NoPermission,
         {}, QStringLiteral("无权限查看此图片")},
        {"HTML", QByteArrayLiteral("<!DOCTYPE html><html><body>not found</body></html>"), Rules::ReplyKind::ErrorPage, {},
         QStringLiteral("图片加载失败")},
        {"garbage", QByteArray("\xff\x00\x13\x99\xfe garbage", 14), Rules::ReplyKind::Undecodable, {},
         QStringLiteral("图片格式错误")},
        {"plain text", QByteArrayLiteral("hello"), Rules::ReplyKind::Undecodable, {}, QStringLiteral("图片格式错误")},
        {"a video's file-type box", QByteArray("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24), Rules::ReplyKind::Undecodable,
         {}, QStringLiteral("图片格式错误")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Rules::ReplyOutcome outcome = Rules::classifyReply(c.bytes);
        EXPECT_EQ(outcome.kind, c.kind);
        // Image rows are checked by their decoded size and the others by their status text, so
        // each row fills in only one of the two.
        if (c.kind == Rules::ReplyKind::Image) {
            EXPECT_FALSE(outcome.decoded.image.isNull());
            EXPECT_EQ(outcome.decoded.originalSize, c.size);
        } else {
            EXPECT_EQ(Rules::statusForFailure(outcome.kind), c.status);
        }
    }
}

TEST(ImagePreviewRules, A48MegapixelOriginalShowsScaledWithItsOwnSize)
{
    // 8000 × 6000 is 48 million pixels, or 192 million bytes at four bytes each. The shown picture
    // may have at most half as many pixels, while originalSize must still report the full
    // dimensions. Both formats are tried because their decoders differ in how they can scale.
    for (const char *format : {"JPEG", "PNG"}) {
        SCOPED_TRACE(format);
        QImage big(8000, 6000, QImage::Format_RGB32);
        big.fill(Qt::darkGreen);
        const Rules::Decoded decoded = Rules::decodeImage(encoded(big, format));
        ASSERT_FALSE(decoded.image.isNull());
        EXPECT_EQ(decoded.originalSize, QSize(8000, 6000));
        EXPECT_LE(double(decoded.image.width()) * decoded.image.height(), 24.0e6);
        // The text is built from the picture's own size, so the user reads 8000 × 6000 even though
        // fewer pixels are displayed.
        EXPECT_EQ(Rules::sizeText(decoded.originalSize), QStringLiteral("8000 × 6000"));
    }
}

TEST(ImagePreviewRules, TheSignatureOfASignedAddressIsMaskedInLogs)
{
    // The value of s has ten characters, which is the number the mask reports. The t parameter
    // stays readable, so a log still shows which time the address was signed with.
    const QString address = QStringLiteral("https://thumb.example.com/thumb/A/B1/2C/X_800?s=abcdEFGH12&t=1700003600");
    const QString logged = AFLogRedaction::url(address);
    EXPECT_FALSE(logged.contains(QStringLiteral("abcdEFGH12")));
    EXPECT_TRUE(logged.contains(QStringLiteral("t=1700003600")));
    EXPECT_TRUE(logged.contains(QStringLiteral("s=<redacted:10>")));
}
