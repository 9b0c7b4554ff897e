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
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <mutex>

namespace standin {

namespace {

// Builds the preview page for a file found by its pick code, and makes thumbnails of picture
// files. A request passes the login check and the file lookup, then the file's extension decides
// the body. For a PDF, the page only holds image addresses that lead back to the same handler with
// a page number, and each of those requests is answered with a PNG. Layouts and PNGs are kept in
// one PdfRenders per service, which reads the file's bytes through a callback only when something
// is not cached yet.
constexpr int kMaxPdfPages = 200;

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Only the title is escaped here. The head and body go in as HTML, so callers must escape any file
// text they put there. The three values are filled in by one call, so a "%2" inside the title is
// not taken for a placeholder.
std::string page(const QString &title, const QString &head, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>%2</head>"
                          "<body style=\"margin:0;padding:16px;font-family:sans-serif\">%3</body></html>")
        .arg(escaped(title), head, body)
        .toStdString();
}

// A PDF read from memory; no pages when it cannot be read.
struct OpenedPdf {
    // The buffer must hold the bytes and be open before the document loads from it.
    explicit OpenedPdf(const QByteArray &bytes)
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
    }
    bool ready() const { return document.status() == QPdfDocument::Status::Ready; }
    // Zero for an unreadable PDF, so loops over the pages and range checks need no test of their
    // own. A document of 350 pages counts as 200.
    int pageCount() const { return ready() ? qMin(document.pageCount(), kMaxPdfPages) : 0; }
    // A page at its point size.
    QSize pageSize(int page) const
    {
        // Fractions are cut off, so a page of 595.3 by 841.9 points becomes 595 by 841. At least
        // one pixel remains each way, since an image without area could not be drawn.
        const QSizeF points = document.pagePointSize(page);
        return QSize(qMax(1, int(points.width())), qMax(1, int(points.height())));
    }

    QBuffer buffer; // read by the document: made before it, gone after it
    QPdfDocument document;
};

// Rendered PDF pages, kept as the service keeps its conversions: a file's pages are drawn once,
// when first asked for, and stay until the cache passes its bound (oldest first out). Keyed by
// the file's identifier and content hash, so new content is drawn afresh.
class PdfRenders {
public:
    struct Layout {
        QList<QSize> pages; // at their point size, at most kMaxPdfPages
        bool readable = false;
    };

    static std::shared_ptr<PdfRenders> of(VexoService &service);

    // The lock is held while the file is read and opened, so simultaneous first requests open it
    // once. The callback must therefore not call back into this object. An unreadable result is
    // remembered too, under the same key.
    Layout layoutOf(const QString &key, const std::function<QByteArray()> &content)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_layouts.constFind(key);
        if (it != m_layouts.constEnd())
            return *it;
        Layout layout;
        const OpenedPdf pdf(content());
        layout.readable = pdf.ready();
        for (int i = 0; i < pdf.pageCount(); ++i)
            layout.pages << pdf.pageSize(i);
        m_layouts.insert(key, layout);
        return layout;
    }

    // The page as PNG; empty when the document or the page cannot be read.
    QByteArray pagePng(const QString &key, int page, const std::function<QByteArray()> &content)
    {
        const QString pageKey = key + QLatin1Char('#') + QString::number(page);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_pages.constFind(pageKey);
            if (it != m_pages.constEnd())
                return *it;
        }
        OpenedPdf pdf(content());
        // Also catches an unreadable PDF, whose count is 0. Nothing is cached for a failed
        // request.
        if (page < 0 || page >= pdf.pageCount())
            return {};
        // One pixel per point, matching the width and height the layout gives the page's img
        // element.
        const QImage image = pdf.document.render(page, pdf.pageSize(page));
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        image.save(&out, "PNG");
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another thread may have drawn and stored the same page meanwhile. Storing it twice would
        // count its bytes twice and put its key in the order twice.
        if (!m_pages.contains(pageKey)) {
            m_order << pageKey;
            m_bytes += png.size();
            m_pages.insert(pageKey, png);
        }
        // Goes by the time of storing; a cache hit does not move a page back. With 40 MB held and
        // a 30 MB page added, 70 exceeds 64 and the 40 MB go. The newest page always stays, even
        // if it alone is over the bound.
        while (m_bytes > kCacheBytes && m_order.size() > 1) {
            m_bytes -= m_pages.take(m_order.takeFirst()).size();
        }
        return png;
    }

private:
    // Bounds the PNG bytes only; the layouts are not counted and are not dropped.
    static constexpr qint64 kCacheBytes = 64 * 1024 * 1024;
    std::mutex m_mutex;
    QHash<QString, Layout> m_layouts;
    QHash<QString, QByteArray> m_pages;
    // Holds each key of m_pages once, in the order stored; m_bytes is the sum of those pages'
    // sizes. The three must change together.
    QStringList m_order;
    qint64 m_bytes = 0;
};

// The pages as pictures the page asks for one by one: the first two with the page, the rest as
// they come near the view.
QString pdfPages(const PdfRenders::Layout &layout, const QString &pageAddress)
{
    if (!layout.readable)
        return QStringLiteral("<p id=\"pdfError\">无法读取PDF</p>");
    QString body;
    for (int i = 0; i < layout.pages.size(); ++i) {
        // The address is filled in last because each arg call scans the whole text again, and
        // percent escapes in the address could be taken for placeholders.
        body += QStringLiteral("<img class=\"pdfPage\" width=\"%1\" height=\"%2\"%3 src=\"%4\"><br>")
                    .arg(layout.pages[i].width())
                    .arg(layout.pages[i].height())
                    .arg(i < 2 ? QString() : QStringLiteral(" loading=\"lazy\""))
                    .arg(escaped(pageAddress + QString::number(i)));
    }
    return body;
}

// Expects the extension in lower case and without the dot.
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

} // namespace standin

// Lets a QVariant hold the pointer. It has to stand outside the namespace and before the first use
// of the type in a QVariant, which is why PdfRenders::of is defined below it.
Q_DECLARE_METATYPE(std::shared_ptr<standin::PdfRenders>)

namespace standin {

// Finds the service's one cache, or makes it on first use. The state's lock covers both the test
// and the creation, so two first requests cannot end up with separate caches.
std::shared_ptr<PdfRenders> PdfRenders::of(VexoService &service)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    QVariant &slot = state.values[QStringLiteral("preview.pdfRenders")];
    if (!slot.canConvert<std::shared_ptr<PdfRenders>>() || !slot.value<std::shared_ptr<PdfRenders>>())
        slot = QVariant::fromValue(std::make_shared<PdfRenders>());
    return slot.value<std::shared_ptr<PdfRenders>>();
}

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
    // A folder or a recycled file gets the same answer as an unknown pick code.
    if (!entry || entry->isDirectory || entry->recycled) {
        response.status = 404;
        response.set_content(page(QStringLiteral("文件不存在"), {}, QStringLiteral("<p>文件不存在</p>")),
                             "text/html; charset=utf-8");
        return true;
    }
    const QString extension = QFileInfo(entry->name).suffix().toLower();
    const QString entryID = entry->id;
    // Reads nothing yet: the bytes are fetched when this is called, which a cached PDF or a page
    // showing only the file's details never does.
    const auto content = [&service, entryID] { return DownloadHost::of(service)->contentOf(entryID); };
    if (extension == QLatin1String("pdf") && request.has_param("page")) {
        bool number = false;
        const int pageNumber = QString::fromStdString(request.get_param_value("page")).toInt(&number);
        // The key must be built the same way here and for the layout below. A page value that is
        // not a number, such as "2x", ends in the 404 like one out of range.
        const QByteArray png = number ? PdfRenders::of(service)->pagePng(entry->id + QLatin1Char(':') + entry->sha1, pageNumber, content)
                                      : QByteArray();
        if (png.isEmpty()) {
            response.status = 404;
            response.set_content(page(QStringLiteral("文件不存在"), {}, QStringLiteral("<p>页面不存在</p>")),
                                 "text/html; charset=utf-8");
            return true;
        }
        response.status = 200;
        response.set_header("Cache-Control", "private, max-age=3600");
        response.set_content(png.constData(), size_t(png.size()), "image/png");
        return true;
    }
    QString head, body;
    // The second load carries "hop=1" in its address, which stops the script from navigating
    // again.
    if (extension == QLatin1String("html") || extension == QLatin1String("htm")) {
        // Navigates to itself once, before this load has finished.
        head = QStringLiteral("<script>if (!location.search.includes('hop=1')) location.replace(location.href + '&hop=1');</script>");
        body = QStringLiteral("<div id=\"document\">%1</div>").arg(escaped(entry->name));
    } else if (extension == QLatin1String("pdf")) {
        QUrlQuery pageQuery;
        pageQuery.addQueryItem(QStringLiteral("ct"), QStringLiteral("preview"));
        pageQuery.addQueryItem(QStringLiteral("ac"), QStringLiteral("location"));
        pageQuery.addQueryItem(QStringLiteral("pickcode"), entry->pickCode);
        // Starting with "?" keeps the address relative to the current path. pdfPages appends the
        // page's index, counted from 0.
        const QString pageAddress =
            QStringLiteral("?") + pageQuery.toString(QUrl::FullyEncoded) + QStringLiteral("&page=");
        body = pdfPages(PdfRenders::of(service)->layoutOf(entry->id + QLatin1Char(':') + entry->sha1, content), pageAddress);
    } else if (isTextKind(extension)) {
        body = QStringLiteral("<pre id=\"document\">%1</pre>").arg(escaped(QString::fromUtf8(content())));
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
    // Comes after the picture test, so a file that is no picture gives an empty result at this
    // size too.
    if (size <= 0)
        return content;
    const QSize original = reader.size();
    // Scaling while decoding avoids holding the full picture: with a size of 200, 4000 by 3000 is
    // read as 200 by 150. Smaller pictures are not enlarged.
    if (original.isValid() && qMax(original.width(), original.height()) > size)
        reader.setScaledSize(original.scaled(size, size, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Covers formats whose size the reader could not tell beforehand, which were decoded in full.
    if (qMax(image.width(), image.height()) > size)
        image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the alpha channel is dropped first.
    image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", 85);
    return jpeg;
}

} // namespace standin
