// The object store's XML replies and the completion document.
#include "upload/AFOSSClient_p.h"

#include <QXmlStreamReader>

namespace afoss {

namespace {

// Serves twice in parsePartsPage: as the highest part number accepted and as the most entries one
// page may hold.
constexpr int kMaxPartsPerPage = 10000;

// Reads the direct text children of `root`'s top element (and of each repeated `item` element)
// with a visitor; false when the document is not well formed or its root is another element.
struct Visitor {
    std::function<void(const QString &name, const QString &text)> field;
    std::function<void()> itemStart;
    std::function<void(const QString &name, const QString &text)> itemField;
    std::function<void()> itemEnd;
};

bool visit(const QByteArray &body, const QString &root, const QString &item, const Visitor &visitor)
{
    QXmlStreamReader reader(body);
    // Counts the elements open at the moment: 1 is the root, 2 its children, 3 the children of an
    // item.
    int depth = 0;
    bool inItem = false;
    bool sawRoot = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QString name = reader.name().toString();
            if (depth == 1) {
                // Stops before any visitor function has run, so a reply of another kind leaves the
                // caller's values untouched.
                if (name != root)
                    return false;
                sawRoot = true;
            } else if (depth == 2 && !item.isEmpty() && name == item) {
                inItem = true;
                if (visitor.itemStart)
                    visitor.itemStart();
            } else if (depth == 2 || (depth == 3 && inItem)) {
                // readElementText also consumes the end tag, so the main loop never sees it and
                // the depth has to be lowered by hand. After that, depth 1 means a child of the
                // root and depth 2 a child of an item, one less than at the start tag.
                const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
                --depth;
                if (reader.hasError())
                    return false;
                if (depth == 1 && visitor.field)
                    visitor.field(name, text);
                else if (depth == 2 && visitor.itemField)
                    visitor.itemField(name, text);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // The end tags of text fields were consumed above, so an end tag at depth 2 can only
            // close an item.
            if (depth == 2 && inItem) {
                inItem = false;
                if (visitor.itemEnd)
                    visitor.itemEnd();
            }
            --depth;
        }
    }
    // The visitor has already received its fields when a later error turns the result to false;
    // callers that need a whole document must drop what they collected.
    return sawRoot && !reader.hasError();
}

} // namespace

ErrorReply parseErrorReply(const QByteArray &body)
{
    ErrorReply reply;
    Visitor visitor;
    visitor.field = [&](const QString &name, const QString &text) {
        if (name == QLatin1String("Code"))
            reply.code = text.trimmed().left(256);
        else if (name == QLatin1String("Message"))
            reply.message = text.trimmed().left(4096);
        else if (name == QLatin1String("RequestId"))
            reply.requestId = text.trimmed().left(256);
    };
    // Values gathered before a syntax error are thrown away, so serverError sees either a complete
    // reply or an empty one.
    if (!visit(body, QStringLiteral("Error"), QString(), visitor))
        return {};
    return reply;
}

std::optional<QString> parseUploadId(const QByteArray &body)
{
    QString uploadId;
    Visitor visitor;
    visitor.field = [&](const QString &name, const QString &text) {
        if (name == QLatin1String("UploadId"))
            uploadId = text.trimmed();
    };
    // An empty or overlong identifier counts as no identifier, just like a malformed document.
    if (!visit(body, QStringLiteral("InitiateMultipartUploadResult"), QString(), visitor) || uploadId.isEmpty()
        || uploadId.size() > 1024)
        return std::nullopt;
    return uploadId;
}

std::optional<PartsPage> parsePartsPage(const QByteArray &body)
{
    PartsPage page;
    AFOSSPart current;
    // The visitor functions cannot stop the reading, so a bad entry is noted here and the whole
    // page is refused at the end. A partial list would make parts look missing.
    bool valid = true;
    Visitor visitor;
    visitor.field = [&](const QString &name, const QString &text) {
        if (name == QLatin1String("IsTruncated"))
            page.truncated = text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        else if (name == QLatin1String("NextPartNumberMarker"))
            page.nextMarker = text.trimmed().toLongLong();
    };
    // Starts from a fresh part, or a field missing in this entry would keep the value of the entry
    // before it.
    visitor.itemStart = [&] { current = AFOSSPart(); };
    visitor.itemField = [&](const QString &name, const QString &text) {
        bool ok = true;
        if (name == QLatin1String("PartNumber"))
            current.partNumber = text.trimmed().toLongLong(&ok);
        else if (name == QLatin1String("ETag"))
            current.eTag = unquotedETag(text.trimmed());
        else if (name == QLatin1String("Size"))
            current.size = text.trimmed().toLongLong(&ok);
        if (!ok)
            valid = false;
    };
    visitor.itemEnd = [&] {
        if (current.partNumber < 1 || current.partNumber > kMaxPartsPerPage || current.eTag.isEmpty()
            || page.parts.size() >= kMaxPartsPerPage)
            valid = false;
        else
            page.parts.append(current);
    };
    if (!visit(body, QStringLiteral("ListPartsResult"), QStringLiteral("Part"), visitor) || !valid)
        return std::nullopt;
    return page;
}

AFOSSClient::CompleteResult parseCompleteResult(const QByteArray &body)
{
    AFOSSClient::CompleteResult result;
    Visitor visitor;
    visitor.field = [&](const QString &name, const QString &text) {
        if (name == QLatin1String("Location"))
            result.location = text.trimmed();
        else if (name == QLatin1String("ETag"))
            result.eTag = unquotedETag(text.trimmed());
    };
    // The result of visit is ignored: both fields are optional extras, and a body that cannot be
    // read merely leaves them out.
    visit(body, QStringLiteral("CompleteMultipartUploadResult"), QString(), visitor);
    return result;
}

QByteArray completeDocument(const QList<AFOSSPart> &parts)
{
    QByteArray xml = "<CompleteMultipartUpload>";
    for (const AFOSSPart &part : parts) {
        // Puts back the quotation marks that unquotedETag took off and escapes the text, since an
        // ETag is copied from a reply and could contain markup characters.
        xml += "<Part><PartNumber>" + QByteArray::number(part.partNumber) + "</PartNumber><ETag>\""
               + part.eTag.toHtmlEscaped().toUtf8() + "\"</ETag></Part>";
    }
    xml += "</CompleteMultipartUpload>";
    return xml;
}

QString unquotedETag(QString value)
{
    // Takes off one pair of marks: "AB" in quotes gives AB, and two bare marks give an empty
    // string. Three marks shrink to a single one, which the next test turns into an empty string
    // as well.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    if (value == QLatin1String("\""))
        return QString();
    return value;
}

platform::Error serverError(int status, const QByteArray &body)
{
    const ErrorReply reply = parseErrorReply(body);
    QVariantMap userInfo{{QStringLiteral("HTTPStatus"), status}};
    if (!reply.code.isEmpty())
        userInfo.insert(AFOSSErrorCodeKey, reply.code);
    if (!reply.message.isEmpty())
        userInfo.insert(AFOSSErrorMessageKey, reply.message);
    if (!reply.requestId.isEmpty())
        userInfo.insert(AFOSSErrorRequestIdKey, reply.requestId);
    // With code NoSuchKey, status 404 and message M this reads "NoSuchKey (HTTP 404): M"; without
    // a code the general text with the status takes its place.
    QString description = reply.code.isEmpty() ? QStringLiteral("对象存储返回HTTP %1").arg(status)
                                               : QStringLiteral("%1 (HTTP %2)").arg(reply.code).arg(status);
    if (!reply.message.isEmpty())
        description += QStringLiteral(": ") + reply.message;
    // The status is stored negated, so 404 becomes -404. The resumable upload and
    // isCredentialError compare with the negative form.
    return platform::Error(AFOSSServerErrorDomain, -status, description, userInfo);
}

platform::Error clientError(int code, const QString &description)
{
    return platform::Error(AFOSSClientErrorDomain, code, description);
}

bool isCredentialError(const platform::Error &error)
{
    static const QStringList codes = {QStringLiteral("InvalidAccessKeyId"), QStringLiteral("SecurityTokenExpired"),
                                      QStringLiteral("InvalidSecurityToken")};
    // Any 403 counts, whatever its code; the three names also catch a refusal that came with
    // another status.
    return error.code == -403 || codes.contains(error.userInfo.value(AFOSSErrorCodeKey).toString());
}

} // namespace afoss
