/*
 * Turns the reply bodies of label and remark requests into an Outcome, and converts remark text
 * between plain text, the stored paragraph and its form encoding. A body goes through parseJSON
 * first, whose error is handed on unchanged; after that "state" decides between a result and a
 * refusal that carries the server's text or a fixed fallback. The two remark functions share
 * remarkReply and differ in the fallback and in what they take from an accepted reply. Nothing is
 * remembered between calls.
 */
#include "net/AFFileActionReplies.h"

#include "model/AFErrors.h"
#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>

namespace AFFileActionReplies {

namespace {

// Labels and remarks both judge "state" here, so a change of the rule reaches all of them at once.
bool isStateTrue(const QVariantMap &reply)
{
    return AFReplyValue::boolValue(reply.value(QStringLiteral("state")), AFFileReplyBoolRule);
}

// The reply's member `name` as text, or `fallback` when it is absent or empty.
QString textOr(const QVariantMap &reply, const QString &name, const QString &fallback)
{
    // A number is converted to text as well, while an object or a list gives an empty string and
    // so the fallback.
    const QString text = reply.value(name).toString();
    return text.isEmpty() ? fallback : text;
}

// A label reply refused by "state": the reply's "code" and "message" or `fallback`.
Outcome labelRefusal(const QVariantMap &reply, const QString &fallback)
{
    return {QVariant(), platform::Error(AFNetworkManagerDomain,
                                        int(AFReplyValue::integerValue(reply.value(QStringLiteral("code")))),
                                        textOr(reply, QStringLiteral("message"), fallback))};
}

platform::Error remarksError(const QString &text)
{
    return platform::Error(AFNetworkManagerErrorDomain, AFNetworkManagerErrorRemarks, text);
}

// The remark replies: no body, a body that is not JSON, or an object decided by "state" (another
// JSON value counts as a refusal).
Outcome remarkReply(const std::optional<QByteArray> &data, const QString &fallback,
                    const std::function<QVariant(const QVariantMap &)> &accepted)
{
    if (!data || data->isEmpty())
        return {QVariant(), remarksError(QStringLiteral("服务器返回空数据"))};
    Outcome parsed = parseJSON(*data);
    // A broken body keeps the parse error's own domain and code; remarksError is for an empty body
    // or a refusal.
    if (parsed.error)
        return parsed;
    const QVariantMap reply = parsed.result.toMap();
    // The type is checked first because toMap turns a list such as [1] into an empty map, which
    // would look like an object without members.
    if (parsed.result.typeId() != QMetaType::QVariantMap || !isStateTrue(reply))
        return {QVariant(), remarksError(textOr(reply, QStringLiteral("error"), fallback))};
    return {accepted(reply), std::nullopt};
}

} // namespace

Outcome parseJSON(const QByteArray &data)
{
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parse);
    if (parse.error != QJsonParseError::NoError || document.isNull())
        return {QVariant(), platform::Error(QStringLiteral("NSCocoaErrorDomain"), 3840, parse.errorString())};
    return {document.toVariant(), std::nullopt};
}

Outcome labelList(const QByteArray &data)
{
    Outcome parsed = parseJSON(data);
    if (parsed.error)
        return parsed;
    const QVariantMap reply = parsed.result.toMap();
    if (!isStateTrue(reply))
        return labelRefusal(reply, QStringLiteral("获取标签列表失败"));
    // A missing "data" or "list" converts to an empty list, so a reply without labels is a success
    // and not an error.
    return {reply.value(QStringLiteral("data")).toMap().value(QStringLiteral("list")).toList(), std::nullopt};
}

Outcome addedLabels(const QByteArray &data)
{
    Outcome parsed = parseJSON(data);
    if (parsed.error)
        return parsed;
    const QVariantMap reply = parsed.result.toMap();
    if (!isStateTrue(reply))
        return labelRefusal(reply, QStringLiteral("添加标签失败"));
    // isNull below is true for a missing key and for a JSON null. An empty list or object in
    // "data" is not null and is handed over as it came.
    QVariant added = reply.value(QStringLiteral("data"));
    // A present but empty "data" is still a success: the caller gets an empty map, not nothing.
    if (added.isNull())
        added = QVariantMap();
    return {added, std::nullopt};
}

Outcome fileLabelsSet(const QByteArray &data)
{
    Outcome parsed = parseJSON(data);
    if (parsed.error)
        return parsed;
    const QVariantMap reply = parsed.result.toMap();
    // labelRefusal does not fit here: this reply's text is read from "error" instead of "message",
    // and the code is a constant instead of the reply's own.
    if (!isStateTrue(reply))
        return {QVariant(), platform::Error(AFNetworkManagerDomain, AFNetworkManagerRefused,
                                            textOr(reply, QStringLiteral("error"), QStringLiteral("设置文件标签失败")))};
    return {true, std::nullopt};
}

Outcome remarks(const std::optional<QByteArray> &data)
{
    return remarkReply(data, QStringLiteral("获取文件备注失败"), [](const QVariantMap &reply) {
        // A reply without "desc" gives an empty remark, still as a success.
        return QVariant(AFRemarkText::stripHTMLTags(reply.value(QStringLiteral("desc")).toString()));
    });
}

Outcome remarksSet(const std::optional<QByteArray> &data)
{
    return remarkReply(data, QStringLiteral("设置备注失败"), [](const QVariantMap &) { return QVariant(true); });
}

} // namespace AFFileActionReplies

namespace AFRemarkText {

QString stripHTMLTags(const QString &html)
{
    if (html.isEmpty())
        return QString();
    // At least one character is needed between the brackets, so "<>" stays, as does a "<" that no
    // ">" follows. A tag that spans a line break is matched too.
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"), QRegularExpression::CaseInsensitiveOption);
    QString text = html;
    // Tags go before the entities are decoded: "&lt;b&gt;" must end as the visible text "<b>", and
    // decoding first would let the pattern remove it.
    text.remove(tags);
    // &amp; last, so that "&amp;lt;" becomes "&lt;" and not "<".
    static const QList<QPair<QString, QString>> entities = {
        {QStringLiteral("&nbsp;"), QStringLiteral(" ")}, {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},   {QStringLiteral("&amp;"), QStringLiteral("&")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")}, {QStringLiteral("&#39;"), QStringLiteral("'")}};
    for (const auto &[entity, character] : entities)
        text.replace(entity, character);
    // Trimming after the decoding also drops the spaces that a leading or trailing &nbsp; has
    // become.
    return text.trimmed();
}

QString paragraph(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the typed characters, so the "&" of an entity just written is not escaped
    // again: "a<b" becomes "a&lt;b" and not "a&amp;lt;b".
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QStringLiteral("&amp;"); break;
        case '<': escaped += QStringLiteral("&lt;"); break;
        case '>': escaped += QStringLiteral("&gt;"); break;
        case '"': escaped += QStringLiteral("&quot;"); break;
        default: escaped += c;
        }
    }
    return QStringLiteral("<p>%1</p>").arg(escaped);
}

QByteArray encodeDescription(const QString &html)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Whole code points, because a character outside the 16-bit range is two surrogates in a
    // QString, and neither half could be classified or encoded by itself.
    const QList<uint> codePoints = html.toUcs4();
    for (const uint codePoint : codePoints) {
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1).toUtf8();
        // Combining marks stay literal together with the letters they belong to.
        if (QChar::isLetterOrNumber(codePoint) || QChar::isMark(codePoint)) {
            out += bytes;
            continue;
        }
        for (const char byte : bytes) {
            // Plain char may be signed; a byte such as 0xE3 would then be negative and the shift
            // would index before the table. With the cast it gives 14 and 3, written as "%E3". A
            // "<" (0x3C) gives "%3C", a space "%20".
            const auto b = static_cast<unsigned char>(byte);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

} // namespace AFRemarkText
