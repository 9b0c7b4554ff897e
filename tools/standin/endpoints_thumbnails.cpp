// The thumbnail host of the stand-in service: a small PNG for every file of the drive, found by
// the SHA-1 in the path "/thumb/<1>/<2-3>/<4-5>/<SHA-1>[_<size>]" (any case; the leading folders
// must repeat the SHA-1's first characters), and 404 for anything else; a reply a test scripts for
// the path "/thumb" (RemoteTree::script) answers first. With a signing key set on the tree, only
// signed, unexpired addresses of known files are answered, everything else gets 403. A file whose
// content the download host holds as a picture gets that picture: "_0" its bytes, "_800" a JPEG
// of at most 800 pixels (endpoints_preview.cpp). "/_standin/not-an-image" answers 200 with a
// body that is no picture. The cover address of the listen lists, "/?ct=cover&ac=base&pick_code=<pc>"
// or "&sha1=<SHA-1>" (any "size"), answers a PNG for a live file of the drive with that pick code or
// SHA-1, and 404 otherwise.
#include "tools/standin/endpoints_preview.h"
#include "tools/standin/png_image.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>

namespace standin {

namespace {

std::optional<RemoteEntry> fileWithSHA1(const RemoteTree &tree, const QString &sha1)
{
    for (const RemoteEntry &entry : tree.descendants(QStringLiteral("0"))) {
        if (!entry.isDirectory && entry.sha1.compare(sha1, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return std::nullopt;
}

// Whether an address carries the signature of the tree's key and has not expired: s is the
// URL-safe base64 (no padding) of MD5(key + SHA-1 + t), t the expiry in seconds since 1970.
bool signedAndFresh(const QString &key, const QString &sha1, const httplib::Request &request)
{
    if (key.isEmpty())
        return true;
    if (!request.has_param("s") || !request.has_param("t"))
        return false;
    const QString t = QString::fromStdString(request.get_param_value("t"));
    bool ok = false;
    const qint64 expiry = t.toLongLong(&ok);
    if (!ok || expiry < QDateTime::currentSecsSinceEpoch())
        return false;
    const QByteArray digest = QCryptographicHash::hash((key + sha1 + t).toUtf8(), QCryptographicHash::Md5);
    const QByteArray expected = digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QByteArray::fromStdString(request.get_param_value("s")) == expected;
}

} // namespace

void installThumbnailEndpoints(VexoService &service)
{
    std::weak_ptr<RemoteTree> weakTree = RemoteTree::of(service);
    service.route(QStringLiteral("thumb"), QStringLiteral("GET"),
                  QStringLiteral("/thumb/([0-9A-Fa-f])/([0-9A-Fa-f]{2})/([0-9A-Fa-f]{2})/([0-9A-Fa-f]{40})(_[0-9]+)?"),
                  [weakTree, serviceRef = &service](const httplib::Request &request, httplib::Response &response) {
                      const auto tree = weakTree.lock();
                      if (tree && files::answerScripted(*tree, QStringLiteral("/thumb"), response))
                          return;
                      const QString sha1 = QString::fromStdString(request.matches[4].str());
                      const QString folders = QString::fromStdString(request.matches[1].str() + request.matches[2].str()
                                                                     + request.matches[3].str());
                      const std::optional<RemoteEntry> file =
                          tree && sha1.startsWith(folders, Qt::CaseInsensitive) ? fileWithSHA1(*tree, sha1) : std::nullopt;
                      if (file && !signedAndFresh(tree->thumbnailSigningKey(), sha1, request)) {
                          response.status = 403;
                          response.set_content("forbidden", "text/plain");
                          return;
                      }
                      if (!file) {
                          response.status = tree && !tree->thumbnailSigningKey().isEmpty() ? 403 : 404;
                          response.set_content("not found", "text/plain");
                          return;
                      }
                      const std::string sizeSuffix = request.matches[5].str();
                      if (!sizeSuffix.empty()) {
                          const QByteArray picture = pictureThumbnail(*serviceRef, file->id, std::stoi(sizeSuffix.substr(1)));
                          if (!picture.isEmpty()) {
                              response.status = 200;
                              response.set_content(picture.constData(), size_t(picture.size()), "image/jpeg");
                              return;
                          }
                      }
                      const QByteArray seed = file->sha1.toUpper().toLatin1() + QByteArray::fromStdString(sizeSuffix);
                      const QByteArray png = makePngImage(seed);
                      response.status = 200;
                      response.set_content(png.constData(), size_t(png.size()), "image/png");
                  });
    service.route(QStringLiteral("thumb"), QStringLiteral("GET"), QStringLiteral("/"),
                  [weakTree](const httplib::Request &request, httplib::Response &response) {
                      const auto tree = weakTree.lock();
                      if (tree && files::answerScripted(*tree, QStringLiteral("/thumb/cover"), response))
                          return;
                      std::optional<RemoteEntry> file;
                      if (tree && request.get_param_value("ct") == "cover" && request.get_param_value("ac") == "base") {
                          if (request.has_param("pick_code"))
                              file = tree->entryByPickCode(QString::fromStdString(request.get_param_value("pick_code")));
                          else if (request.has_param("sha1"))
                              file = fileWithSHA1(*tree, QString::fromStdString(request.get_param_value("sha1")));
                      }
                      if (!file || file->recycled) {
                          response.status = 404;
                          response.set_content("not found", "text/plain");
                          return;
                      }
                      const QByteArray png = makePngImage("cover:" + file->sha1.toUpper().toLatin1());
                      response.status = 200;
                      response.set_content(png.constData(), size_t(png.size()), "image/png");
                  });
    service.route(QStringLiteral("thumb"), QStringLiteral("GET"), QStringLiteral("/_standin/not-an-image"),
                  [](const httplib::Request &, httplib::Response &response) {
                      response.status = 200;
                      response.set_content(kNotAnImageBody, "text/html; charset=utf-8");
                  });
}

} // namespace standin
