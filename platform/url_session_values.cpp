// The value types of the URL session: header fields, responses, configurations, the URL error
// domain's errors, and the resume data of a download (written to disk, read back to continue).
#include "platform/url_session_p.h"

#include "platform/cookie_store.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>

namespace platform {
// ---- HTTPHeaders ----

HTTPHeaders::HTTPHeaders(std::initializer_list<QPair<QString, QString>> fields) {
    // Goes through append(), so names repeated in the list stay separate fields.
    for (const auto &f : fields)
        append(f.first, f.second);
}

void HTTPHeaders::set(const QString &name, const QString &value) {
    // Every spelling of the name goes first, so at most one field is left, at the end of the list.
    // An empty value therefore just deletes the header.
    remove(name);
    if (!value.isEmpty())
        m_fields.append({name, value});
}

void HTTPHeaders::add(const QString &name, const QString &value) {
    // Joins the value to the first field of that name and keeps that field's spelling: "Accept: a"
    // followed by add("accept", "b") gives "Accept: a, b".
    for (auto &f : m_fields) {
        if (f.first.compare(name, Qt::CaseInsensitive) == 0) {
            f.second += QStringLiteral(", ") + value;
            return;
        }
    }
    m_fields.append({name, value});
}

// Keeps repeated names apart, which Set-Cookie needs: its dates contain commas, so joined values
// could not be split reliably.
void HTTPHeaders::append(const QString &name, const QString &value) { m_fields.append({name, value}); }

void HTTPHeaders::remove(const QString &name) {
    m_fields.removeIf([&](const QPair<QString, QString> &f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
}

bool HTTPHeaders::contains(const QString &name) const {
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString HTTPHeaders::value(const QString &name) const {
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return f.second;
    // A null string stands for a missing header; use contains() to tell it from one with an empty
    // value.
    return {};
}

QStringList HTTPHeaders::values(const QString &name) const {
    QStringList out;
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            out.append(f.second);
    return out;
}

QMap<QString, QString> HTTPHeaders::toMap() const {
    QMap<QString, QString> out;
    // The map's own keys are case-sensitive, so this index finds the entry to extend. "ETag: x"
    // and "etag: y" become one entry, "ETag" with "x, y".
    QHash<QString, QString> canonical; // lower-case name -> first spelling
    for (const auto &f : m_fields) {
        const QString lower = f.first.toLower();
        auto it = canonical.find(lower);
        if (it == canonical.end()) {
            canonical.insert(lower, f.first);
            out.insert(f.first, f.second);
        } else {
            out[it.value()] += QStringLiteral(", ") + f.second;
        }
    }
    return out;
}

// ---- URLResponse ----

QString URLResponse::suggestedFilename() const {
    const QString disposition = headers.value(QStringLiteral("Content-Disposition"));
    // The extended form, tried first because it can carry any Unicode name:
    // filename*=UTF-8''a%20b.txt gives "a b.txt". The plain pattern can't match it, as the
    // asterisk stands before the equals sign.
    static const QRegularExpression star(QStringLiteral("filename\\*\\s*=\\s*(?:UTF-8|utf-8)''([^;]+)"));
    static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*\"?([^\";]+)\"?"));
    QString name;
    if (auto m = star.match(disposition); m.hasMatch())
        name = QUrl::fromPercentEncoding(m.captured(1).trimmed().toLatin1());
    else if (auto m2 = plain.match(disposition); m2.hasMatch())
        name = m2.captured(1).trimmed();
    if (name.isEmpty())
        name = url.fileName();
    // A name from the server is a single path component.
    name = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    // Tested after the cut, because cutting can itself leave nothing ("dir/") or a dot name
    // ("a/.."). Percent-decoding came earlier still, so an encoded slash has been cut as well:
    // "..%2Fx" ends as "x".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("Unknown");
    return name;
}

// ---- configuration ----

URLSessionConfiguration URLSessionConfiguration::defaultConfiguration() {
    URLSessionConfiguration c;
    // Sessions made from this configuration share one cookie store, so a cookie set through one is
    // visible to the others.
    c.HTTPCookieStorage = sharedCookieStore();
    return c;
}

URLSessionConfiguration URLSessionConfiguration::ephemeralConfiguration() {
    URLSessionConfiguration c;
    // Each call makes a new store, shared only by copies of this configuration.
    c.HTTPCookieStorage = std::make_shared<CookieStore>();
    return c;
}

// ---- errors ----

// The descriptions the interface shows for transport failures, in its language (Chinese).
QString urlErrorDescription(int code) {
    switch (code) {
    case URLErrorCancelled: return QStringLiteral("已取消");
    case URLErrorBadURL: return QStringLiteral("URL无效");
    case URLErrorTimedOut: return QStringLiteral("请求超时。");
    case URLErrorUnsupportedURL: return QStringLiteral("不支持的URL");
    case URLErrorCannotFindHost: return QStringLiteral("未能找到使用指定主机名的服务器。");
    case URLErrorCannotConnectToHost: return QStringLiteral("未能连接到服务器。");
    case URLErrorNetworkConnectionLost: return QStringLiteral("网络连接已中断。");
    case URLErrorHTTPTooManyRedirects: return QStringLiteral("重定向次数过多。");
    case URLErrorNotConnectedToInternet: return QStringLiteral("似乎已断开与互联网的连接。");
    case URLErrorSecureConnectionFailed: return QStringLiteral("发生了SSL错误，无法建立与该服务器的安全连接。");
    case URLErrorServerCertificateUntrusted: return QStringLiteral("此服务器的证书无效。");
    case URLErrorCannotCreateFile: return QStringLiteral("无法创建文件。");
    case URLErrorCannotWriteToFile: return QStringLiteral("无法写入文件。");
    default: return QStringLiteral("未知错误。");
    }
}

Error makeURLError(int code, const QUrl &url, const QString &description) {
    // A description from the caller replaces the standard text, and the same text goes into both
    // the error and its info map.
    const QString text = description.isEmpty() ? urlErrorDescription(code) : description;
    QVariantMap info;
    info.insert(kErrorFailingURLStringKey, url.toString(QUrl::FullyEncoded));
    info.insert(QStringLiteral("NSErrorFailingURLKey"), url);
    info.insert(QStringLiteral("NSLocalizedDescription"), text);
    return Error(kURLErrorDomain, code, text, info);
}

// ---- resume data ----

namespace {
// QDataStream writes big-endian by default, so the data begins with the readable bytes "HRD1".
// Changing the field layout without changing this value would let older data be misread.
constexpr quint32 kResumeMagic = 0x48524431; // "HRD1"

bool isCredentialHeader(const QString &name) {
    return name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) == 0;
}
} // namespace

QByteArray encodeResumeData(const ResumeState &s) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // Pins the encoding of Qt's types so that data stored under one Qt release can be read under
    // another; decodeResumeData() must set the same version.
    stream.setVersion(QDataStream::Qt_6_4);
    // The stream has no field names: the order and types written here must match the reads in
    // decodeResumeData() exactly.
    stream << kResumeMagic << s.request.url << s.request.httpMethod;
    // Credentials never go into resume data (it is stored on disk): whoever continues the
    // download supplies fresh ones (downloadTaskWithResumeData's headers).
    QList<QPair<QString, QString>> fields;
    for (const auto &f : s.request.headers.fields()) {
        if (!isCredentialHeader(f.first))
            fields.append(f);
    }
    // The count covers the filtered list, not the request's: three headers with one Cookie among
    // them are stored as 2. The cast fixes the width at 32 bits, as the reader expects.
    stream << qint32(fields.size());
    for (const auto &f : fields)
        stream << f.first << f.second;
    stream << s.request.timeoutInterval << s.request.httpShouldHandleCookies;
    stream << s.partialFilePath << s.bytesReceived << s.expectedTotalBytes << s.etag << s.lastModified;
    return out;
}

std::optional<ResumeState> decodeResumeData(const QByteArray &data) {
    if (data.isEmpty())
        return std::nullopt;
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    stream >> magic;
    // Data too short for the magic leaves it 0, so it is refused here too.
    if (magic != kResumeMagic)
        return std::nullopt;
    ResumeState s;
    qint32 count = 0;
    stream >> s.request.url >> s.request.httpMethod >> count;
    // Checked before the loop, so a damaged count can't drive a huge number of reads. Encoding
    // sets no such limit: a request with 1001 stored headers could not be read back.
    if (count < 0 || count > 1000)
        return std::nullopt;
    for (qint32 i = 0; i < count; ++i) {
        QString name, value;
        stream >> name >> value;
        // Filtered on reading as well, so credentials in the stored bytes never reach the new
        // request.
        if (!isCredentialHeader(name))
            s.request.headers.append(name, value);
    }
    stream >> s.request.timeoutInterval >> s.request.httpShouldHandleCookies;
    stream >> s.partialFilePath >> s.bytesReceived >> s.expectedTotalBytes >> s.etag >> s.lastModified;
    // One check at the end is enough, since QDataStream keeps its first error and later reads
    // don't clear it. expectedTotalBytes isn't tested because -1 is its value for an unknown size.
    if (stream.status() != QDataStream::Ok || !s.request.url.isValid() || s.bytesReceived < 0)
        return std::nullopt;
    return s;
}

std::optional<DownloadResumeInfo> parseDownloadResumeData(const QByteArray &resumeData) {
    const auto s = decodeResumeData(resumeData);
    if (!s)
        return std::nullopt;
    return DownloadResumeInfo{s->request.url, s->partialFilePath, s->bytesReceived, s->expectedTotalBytes, s->etag,
                              s->lastModified};
}

QByteArray resumeDataForAddress(const QByteArray &resumeData, const QUrl &address) {
    auto s = decodeResumeData(resumeData);
    // Without an ETag or Last-Modified value nothing could show that the new address serves the
    // same content, and the partial file might be continued with bytes of another.
    if (!s || !address.isValid() || (s->etag.isEmpty() && s->lastModified.isEmpty()))
        return {};
    // Only the address changes; the partial file, byte count and validators carry over, so the
    // download continues where it stopped.
    s->request.url = address;
    return encodeResumeData(*s);
}

} // namespace platform
