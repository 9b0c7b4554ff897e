#pragma once

#include "platform/error.h"

#include <QPixmap>

// The pictures the QR-code pane shows in place of a code, drawn at 200 × 200 points (or, for the
// expired picture, at the size of the code it covers).
namespace AFQRCodePictures {

// A ring and "生成二维码中...". It is the same picture every time: drawn once, by the first caller
// or by prepareLoadingPicture().
QPixmap loadingPicture();
// Draws the loading picture on a worker, so that the login window, which shows it first thing,
// does not draw it on the main thread. Call once the application object exists.
void prepareLoadingPicture();
// The current picture tinted (only where it has drawn pixels) with "二维码已失效\n点击刷新" over it.
QPixmap expiredPicture(const QPixmap &current);
// A pale square with "⚠️", "网络异常", "请检查网络连接" and "点击重试".
QPixmap networkPicture();

// Whether a QR request's error is a network failure (network picture) or anything else (expired
// picture): the codes -1009, -1003, -1004, -1005 and -1001 in any domain, and every error of the
// URL-loading domain.
bool isNetworkError(const platform::Error &error);

} // namespace AFQRCodePictures
