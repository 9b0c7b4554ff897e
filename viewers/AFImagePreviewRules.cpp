#include "viewers/AFImagePreviewRules.h"

#include "viewers/AFHeifDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringDecoder>

#include <cmath>

namespace AFImagePreviewRules {

namespace {

// Pictures above this many pixels are decoded scaled down: the reader refuses to allocate more
// than 128 MB (about 33 million pixels at four bytes each).
constexpr double kMaxDecodedPixels = 24.0e6;

QSize scaledToFit(const QSize &size)
{
    const double pixels = double(size.width()) * double(size.height());
    if (pixels <= kMaxDecodedPixels)
        return size;
    const double factor = std::sqrt(kMaxDecodedPixels / pixels);
    return {qMax(1, int(size.width() * factor)), qMax(1, int(size.height() * factor))};
}

// For readers that cannot decode scaled: the whole picture under a limit raised for this one read,
// then scaled down.
QImage readWholeThenScale(const QByteArray &bytes, const QSize &target)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const int previousLimit = QImageReader::allocationLimit();
    const QSize size = reader.size();
    QImageReader::setAllocationLimit(int(double(size.width()) * size.height() * 4 / (1024 * 1024)) + 64);
    const QImage whole = reader.read();
    QImageReader::setAllocationLimit(previousLimit);
    if (whole.isNull())
        return {};
    return whole.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

Source chooseSource(const AFFileNode &file)
{
    if (file.thumbnailURL().isEmpty() && !file.pickCode().isEmpty())
        return Source::Download;
    return Source::Address;
}

Addresses addressesFor(const AFFileNode &file, double now)
{
    if (!file.sha1().isEmpty())
        return {file.generateImageURLWithSize(kThumbnailSize, now), file.generateImageURLWithSize(0, now)};
    return {file.thumbnailURL(), {}};
}

Decoded decodeImage(const QByteArray &bytes)
{
    Decoded decoded;
    if (bytes.isEmpty())
        return decoded;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        const QSize size = reader.size();
        if (size.isValid()) {
            decoded.originalSize = size;
            const QSize target = scaledToFit(size);
            if (target != size)
                reader.setScaledSize(target);
        }
        decoded.image = reader.read();
        if (decoded.image.isNull() && size.isValid() && scaledToFit(size) != size)
            decoded.image = readWholeThenScale(bytes, scaledToFit(size));
        if (!decoded.image.isNull()) {
            if (!decoded.originalSize.isValid())
                decoded.originalSize = decoded.image.size();
            return decoded;
        }
    }
    decoded = {};
    if (AFHeifDecoder::looksLikeHeif(bytes)) {
        QSize original;
        decoded.image = AFHeifDecoder::decode(bytes, kMaxDecodedPixels, &original);
        if (!decoded.image.isNull())
            decoded.originalSize = original;
    }
    return decoded;
}

ReplyOutcome classifyReply(const QByteArray &bytes)
{
    ReplyOutcome outcome;
    outcome.decoded = decodeImage(bytes);
    if (!outcome.decoded.image.isNull()) {
        outcome.kind = ReplyKind::Image;
        return outcome;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || bytes.isEmpty())
        return outcome;
    if (text.contains(QStringLiteral("无权限查看")))
        outcome.kind = ReplyKind::NoPermission;
    else if (text.contains(QLatin1String("error")) || text.contains(QLatin1String("<!DOCTYPE"))
             || text.contains(QLatin1String("<html")))
        outcome.kind = ReplyKind::ErrorPage;
    return outcome;
}

QString statusForFailure(ReplyKind kind)
{
    switch (kind) {
    case ReplyKind::NoPermission:
        return QString::fromUtf16(kStatusNoPermission);
    case ReplyKind::ErrorPage:
        return QString::fromUtf16(kStatusLoadFailed);
    case ReplyKind::Undecodable:
    case ReplyKind::Image:
        break;
    }
    return QString::fromUtf16(kStatusBadFormat);
}

QString sizeText(const QSize &size)
{
    return QString::asprintf("%d × %d", size.width(), size.height());
}

} // namespace AFImagePreviewRules
