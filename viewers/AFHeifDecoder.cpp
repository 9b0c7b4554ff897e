#include "viewers/AFHeifDecoder.h"

#include "platform/dynamic_library.h"

#include <QLoggingCategory>

#include <libheif/heif.h>

#include <cmath>
#include <memory>

namespace AFHeifDecoder {

namespace {

Q_LOGGING_CATEGORY(lcHeif, "halvern.viewers.heif")

// The library's functions the decoder calls: the name each is kept under, and its symbol.
#define HALVERN_HEIF_FUNCTIONS(X)                                                                                      \
    X(checkFiletype, heif_check_filetype)                                                                              \
    X(contextAlloc, heif_context_alloc)                                                                                \
    X(contextFree, heif_context_free)                                                                                  \
    X(readFromMemory, heif_context_read_from_memory_without_copy)                                                      \
    X(primaryImageHandle, heif_context_get_primary_image_handle)                                                       \
    X(handleRelease, heif_image_handle_release)                                                                        \
    X(handleWidth, heif_image_handle_get_width)                                                                        \
    X(handleHeight, heif_image_handle_get_height)                                                                      \
    X(decodeImage, heif_decode_image)                                                                                  \
    X(imageRelease, heif_image_release)                                                                                \
    X(planeReadonly, heif_image_get_plane_readonly)                                                                    \
    X(imageWidth, heif_image_get_width)                                                                                \
    X(imageHeight, heif_image_get_height)

// The library and the codecs it brings (HEVC, AV1: several milliseconds to load and relocate)
// load with the first picture that may be HEIF, not with the application.
struct Library {
#define HALVERN_HEIF_FIELD(field, symbol) decltype(&symbol) field = nullptr;
    HALVERN_HEIF_FUNCTIONS(HALVERN_HEIF_FIELD)
#undef HALVERN_HEIF_FIELD
    bool loaded = false;
};

const Library &library()
{
    static const Library loaded = [] {
        Library l;
        QString error;
        std::optional<platform::DynamicLibrary> lib = platform::DynamicLibrary::open(QStringLiteral("libheif.so.1"), &error);
        if (!lib) {
            qCWarning(lcHeif) << "HEIF pictures cannot be read:" << error;
            return l;
        }
        bool all = true;
        const auto resolve = [&](auto &function, const char *name) {
            function = lib->function<std::remove_reference_t<decltype(function)>>(name, &error);
            if (!function) {
                qCWarning(lcHeif) << "HEIF pictures cannot be read:" << error;
                all = false;
            }
        };
#define HALVERN_HEIF_RESOLVE(field, symbol) resolve(l.field, #symbol);
        HALVERN_HEIF_FUNCTIONS(HALVERN_HEIF_RESOLVE)
#undef HALVERN_HEIF_RESOLVE
        l.loaded = all;
        return l;
    }();
    return loaded;
}

struct ContextFree {
    void operator()(heif_context *c) const { library().contextFree(c); }
};
struct HandleFree {
    void operator()(heif_image_handle *h) const { library().handleRelease(h); }
};
struct ImageFree {
    void operator()(heif_image *i) const { library().imageRelease(i); }
};

#undef HALVERN_HEIF_FUNCTIONS

} // namespace

bool looksLikeHeif(const QByteArray &bytes)
{
    // Every HEIF file opens with its file-type box ("ftyp" after the box size): other pictures
    // are told apart without loading the library.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    const Library &heif = library();
    return heif.loaded
           && heif.checkFiletype(reinterpret_cast<const uint8_t *>(bytes.constData()), int(qMin<qsizetype>(bytes.size(), 64)))
                  == heif_filetype_yes_supported;
}

QImage decode(const QByteArray &bytes, double maxPixels, QSize *originalSize)
{
    const Library &heif = library();
    if (!heif.loaded)
        return {};
    std::unique_ptr<heif_context, ContextFree> context(heif.contextAlloc());
    if (!context)
        return {};
    if (heif.readFromMemory(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif.primaryImageHandle(context.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        return {};
    std::unique_ptr<heif_image_handle, HandleFree> handle(rawHandle);
    const int width = heif.handleWidth(handle.get());
    const int height = heif.handleHeight(handle.get());
    if (width <= 0 || height <= 0)
        return {};
    heif_image *rawImage = nullptr;
    if (heif.decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            != heif_error_Ok
        || !rawImage)
        return {};
    std::unique_ptr<heif_image, ImageFree> image(rawImage);
    int stride = 0;
    const uint8_t *data = heif.planeReadonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif.imageWidth(image.get(), heif_channel_interleaved);
    const int h = heif.imageHeight(image.get(), heif_channel_interleaved);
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
