#include "viewers/AFHeifDecoder.h"

#include <libheif/heif.h>

#include <cmath>
#include <memory>

namespace AFHeifDecoder {

namespace {

struct ContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};
struct ImageFree {
    void operator()(heif_image *i) const { heif_image_release(i); }
};

} // namespace

bool looksLikeHeif(const QByteArray &bytes)
{
    if (bytes.size() < 12)
        return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(bytes.constData()), int(qMin<qsizetype>(bytes.size(), 64)))
           == heif_filetype_yes_supported;
}

QImage decode(const QByteArray &bytes, double maxPixels, QSize *originalSize)
{
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return {};
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return {};
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return {};
    heif_image *rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            != heif_error_Ok
        || !rawImage)
        return {};
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    int stride = 0;
    const uint8_t *data = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0)
        return {};
    QImage picture = QImage(data, w, h, stride, QImage::Format_RGBA8888).copy();
    if (originalSize)
        *originalSize = QSize(width, height);
    const double pixels = double(w) * double(h);
    if (pixels > maxPixels) {
        const double factor = std::sqrt(maxPixels / pixels);
        picture = picture.scaled(qMax(1, int(w * factor)), qMax(1, int(h * factor)), Qt::KeepAspectRatio,
                                 Qt::SmoothTransformation);
    }
    return picture;
}

} // namespace AFHeifDecoder
