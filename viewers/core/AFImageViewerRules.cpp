/*
 * Computes zoom factors, paging, titles and key actions for an image viewer, and extracts image
 * bytes from a web reply. The functions work from their arguments alone and keep no state, so the
 * caller holds the current scale and index and passes them in again. Stepwise zooming is bounded
 * through clampZoom, while fitScale and pinchMagnification return unbounded values.
 */
#include "viewers/core/AFImageViewerRules.h"

#include <QtGlobal>

#include <algorithm>

namespace AFImageViewerRules {

double clampZoom(double scale)
{
    return std::clamp(scale, kMinimumZoom, kMaximumZoom);
}

double zoomedIn(double scale)
{
    // Clamping after the step makes it land on the limit: 9.0 * 1.25 = 11.25 gives 10.
    return clampZoom(scale * kZoomStep);
}

double zoomedOut(double scale)
{
    return clampZoom(scale / kZoomStep);
}

std::optional<double> fitScale(const QSizeF &viewSize, const QSizeF &imageSize)
{
    // The negated test also refuses NaN sides, which a plain "<= 0" would let through.
    if (!(imageSize.width() > 0) || !(imageSize.height() > 0))
        return std::nullopt;
    // The smaller ratio keeps both sides inside: an 800x600 view and a 1600x600 image give
    // min(0.5, 1.0) = 0.5.
    return std::min(viewSize.width() / imageSize.width(), viewSize.height() / imageSize.height());
}

double pinchMagnification(double initialMagnification, double pinch)
{
    return (1.0 + pinch) * initialMagnification;
}

qint64 wrappedIndex(qint64 current, qint64 count, int step)
{
    if (count <= 0)
        return 0;
    if (step > 0)
        return current + 1 >= count ? 0 : current + 1;
    // An index of 0 or below wraps to the end, so 0 in a list of 5 gives 4.
    return current <= 0 ? count - 1 : current - 1;
}

QString pageTitle(const QString &fileName, qint64 index, qint64 count)
{
    return QStringLiteral("%1 (%2/%3)").arg(fileName).arg(index + 1).arg(count);
}

KeyAction keyAction(int key, const QString &text, bool control)
{
    if (key == Qt::Key_Left)
        return KeyAction::PreviousImage;
    if (key == Qt::Key_Right || key == Qt::Key_Space)
        return KeyAction::NextImage;
    if (key == Qt::Key_Escape)
        return KeyAction::Close;
    if (key == Qt::Key_W)
        return control ? KeyAction::Close : KeyAction::None;
    // By the character the key gives, so "+" on the main keys and on the keypad alike.
    if (text == QLatin1String("+") || text == QLatin1String("=") || key == Qt::Key_Plus || key == Qt::Key_Equal)
        return KeyAction::ZoomIn;
    if (text == QLatin1String("-") || key == Qt::Key_Minus)
        return KeyAction::ZoomOut;
    if (text == QLatin1String("0") || key == Qt::Key_0)
        return KeyAction::ActualSize;
    if (key == Qt::Key_F)
        return KeyAction::Fit;
    return KeyAction::None;
}

} // namespace AFImageViewerRules

#include <QJsonDocument>
#include <QJsonObject>

namespace AFImageViewerRules {

std::optional<QByteArray> imageBytesFromReply(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    // Only a body that starts like an object can be one; image bytes never do.
    if (body.trimmed().startsWith('{')) {
        // A body that starts with a brace but does not parse as an object falls through and is
        // returned unchanged.
        const QJsonDocument document = QJsonDocument::fromJson(body);
        if (document.isObject()) {
            const QJsonValue data = document.object().value(QLatin1String("data"));
            if (!data.isString())
                return std::nullopt;
            // The abort flag makes a character outside the alphabet fail the decoding instead of
            // being skipped.
            const auto decoded = QByteArray::fromBase64Encoding(data.toString().toLatin1(),
                                                                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty())
                return std::nullopt;
            return decoded.decoded;
        }
    }
    return body;
}

} // namespace AFImageViewerRules
