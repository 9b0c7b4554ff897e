// The document preview page of the site and the picture thumbnails of files whose content is a
// picture (see endpoints_preview.h).
#include "tools/standin/endpoints_preview.h"

#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPdfDocument>
#include <QStringList>

namespace standin {

namespace {

constexpr int kMaxPdfPages = 200;

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

std::string page(const QString &title, const QString &head, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>%2</head>"
                          "<body style=\"margin:0;padding:16px;font-family:sans-serif\">%3</body></html>")
        .arg(escaped(title), head, body)
        .toStdString();
}

QString pdfPages(const QByteArray &content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        return QStringLiteral("<p id=\"pdfError\">无法读取PDF</p>");
    QString body;
    const int pages = qMin(document.pageCount(), kMaxPdfPages);
    for (int i = 0; i < pages; ++i) {
        const QSizeF points = document.pagePointSize(i);
        const QSize size(qMax(1, int(points.width())), qMax(1, int(points.height())));
        const QImage image = document.render(i, size);
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        body += QStringLiteral("<img class=\"pdfPage\" width=\"%1\" height=\"%2\" src=\"data:image/png;base64,%3\"><br>")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(QString::fromLatin1(png.toBase64()));
    }
    return body;
}

bool isTextKind(const QString &extension)
{
    static const QStringList text = {QStringLiteral("txt"), QStringLiteral("rtf"), QStringLiteral("lrc"),
                                     QStringLiteral("log"), QStringLiteral("h"),   QStringLiteral("c"),
                                     QStringLiteral("cpp"), QStringLiteral("m"),   QStringLiteral("mm"),
                                     QStringLiteral("swift"), QStringLiteral("js"), QStringLiteral("json"),
                                     QStringLiteral("xml"), QStringLiteral("py"),  QStringLiteral("rb"),
                                     QStringLiteral("php"), QStringLiteral("sh"),  QStringLiteral("sql"),
                                     QStringLiteral("css"), QStringLiteral("java"), QStringLiteral("cs"),
                                     QStringLiteral("csv"), QStringLiteral("lua"), QStringLiteral("pl")};
    return text.contains(extension);
}

} // namespace

bool answerPreviewPage(VexoService &service, const httplib::Request &request, httplib::Response &response)
{
    if (request.get_param_value("ct") != "preview" || request.get_param_value("ac") != "location")
        return false;
    const QString cookie = QString::fromStdString(request.get_header_value("Cookie"));
    if (!authStandin(service).userForCookieHeader(cookie)) {
        response.status = 403;
        response.set_content(page(QStringLiteral("无权限"), {}, QStringLiteral("<p>无权限查看</p>")), "text/html; charset=utf-8");
        return true;
    }
    const auto tree = RemoteTree::of(service);
    const auto entry = tree->entryByPickCode(QString::fromStdString(request.get_param_value("pickcode")));
    if (!entry || entry->isDirectory || entry->recycled) {
        response.status = 404;
        response.set_content(page(QStringLiteral("文件不存在"), {}, QStringLiteral("<p>文件不存在</p>")),
                             "text/html; charset=utf-8");
        return true;
    }
    const QString extension = QFileInfo(entry->name).suffix().toLower();
    const QByteArray content = DownloadHost::of(service)->contentOf(entry->id);
    QString head, body;
    if (extension == QLatin1String("html") || extension == QLatin1String("htm")) {
        // Navigates to itself once, before this load has finished.
        head = QStringLiteral("<script>if (!location.search.includes('hop=1')) location.replace(location.href + '&hop=1');</script>");
        body = QStringLiteral("<div id=\"document\">%1</div>").arg(escaped(entry->name));
    } else if (extension == QLatin1String("pdf")) {
        body = pdfPages(content);
    } else if (isTextKind(extension)) {
        body = QStringLiteral("<pre id=\"document\">%1</pre>").arg(escaped(QString::fromUtf8(content)));
    } else {
        body = QStringLiteral("<dl id=\"document\"><dt>文件名</dt><dd>%1</dd><dt>大小</dt><dd>%2</dd>"
                              "<dt>SHA-1</dt><dd>%3</dd></dl>")
                   .arg(escaped(entry->name))
                   .arg(entry->size)
                   .arg(escaped(entry->sha1));
    }
    response.status = 200;
    response.set_content(page(entry->name, head, body), "text/html; charset=utf-8");
    return true;
}

QByteArray pictureThumbnail(VexoService &service, const QString &fileID, int size)
{
    const QByteArray content = DownloadHost::of(service)->contentOf(fileID);
    if (content.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return {};
    if (size <= 0)
        return content;
    const QSize original = reader.size();
    if (original.isValid() && qMax(original.width(), original.height()) > size)
        reader.setScaledSize(original.scaled(size, size, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (qMax(image.width(), image.height()) > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", 85);
    return jpeg;
}

} // namespace standin
