#pragma once

#include <QByteArray>
#include <QString>

namespace httplib {
struct Request;
struct Response;
}

namespace standin {

class VexoService;

// The site's document preview page, GET "/?ct=preview&ac=location&pickcode=&ico=&sha1=": 403
// without a live session's login cookie, 404 for an unknown pick code, else a page made from the
// file the download host holds: text and source files in a <pre> (escaped), PDF pages as pictures
// (the first two loaded with the page, the others lazily; each page's PNG from the same address
// with "&page=N", drawn once and cached), other documents their name, size and SHA-1. An .html file's page navigates to
// itself once while it is still loading (a load that a newer navigation replaces). False when the
// request is not for the preview page.
bool answerPreviewPage(VexoService &service, const httplib::Request &request, httplib::Response &response);

// A thumbnail of a file whose content the download host holds as a picture: "_0" is the bytes
// themselves, another size a JPEG at most that many pixels on its longer side. Empty when the
// content is no picture (the caller then answers its placeholder).
QByteArray pictureThumbnail(VexoService &service, const QString &fileID, int size);

} // namespace standin
