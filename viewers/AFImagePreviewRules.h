#pragma once

#include "model/AFFileNode.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// The image preview's decisions that need no window: where a record's picture comes from, the
// signed addresses, and what a reply's bytes are.
namespace AFImagePreviewRules {

inline constexpr char16_t kStatusLoading[] = u"正在加载图片...";
inline constexpr char16_t kStatusLoadingFull[] = u"正在加载高清图片...";
inline constexpr char16_t kStatusNoAddress[] = u"无法获取图片";
inline constexpr char16_t kStatusSignedOut[] = u"用户未登录";
inline constexpr char16_t kStatusLoadFailed[] = u"图片加载失败";
inline constexpr char16_t kStatusNoPermission[] = u"无权限查看此图片";
inline constexpr char16_t kStatusBadFormat[] = u"图片格式错误";
inline constexpr qint64 kThumbnailSize = 800;

// The first road a record takes: its thumbnail address (given or signed), or the whole file
// through the download address when it has a pick code but no thumbnail address.
enum class Source { Address, Download };
Source chooseSource(const AFFileNode &file);

// The addresses of the address road: with a SHA-1, the signed 800-pixel thumbnail and the signed
// original (none when the SHA-1 is too short); without one, the record's own thumbnail address
// and no original.
struct Addresses {
    QString thumbnail;
    QString full;
};
Addresses addressesFor(const AFFileNode &file, double now);

// A decoded picture and the size of the original (a very large picture is decoded scaled down,
// so that it fits the reader's memory limit; the status still gives the original's size).
struct Decoded {
    QImage image;
    QSize originalSize;
};
// Decodes any format the image readers know, and HEIC/HEIF; a null image when it cannot.
Decoded decodeImage(const QByteArray &bytes);

// What a reply's bytes are, decoding first: a picture, or, for bytes that are no picture, an
// error page (valid UTF-8 with "无权限查看", "error", "<!DOCTYPE" or "<html") or something unreadable.
enum class ReplyKind { Image, NoPermission, ErrorPage, Undecodable };
struct ReplyOutcome {
    ReplyKind kind = ReplyKind::Undecodable;
    Decoded decoded;
};
ReplyOutcome classifyReply(const QByteArray &bytes);
// The thumbnail's status text for a failed outcome.
QString statusForFailure(ReplyKind kind);
// "%.0f × %.0f".
QString sizeText(const QSize &size);

} // namespace AFImagePreviewRules
