#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// How the file actions' own requests (pin, labels, remarks) read their replies: plain functions
// from a reply body to a result or an error, shared by the request methods of AFNetworkManager and
// tested on their own. A null result stands for "nothing"; every outcome carries exactly one of a
// result or an error, except the pin and label-files replies, which hand over the parsed reply
// whatever its "state".
namespace AFFileActionReplies {

struct Outcome {
    QVariant result;
    platform::OptionalError error;
};

// The body as JSON (any JSON value), or the parse error (NSCocoaErrorDomain 3840).
Outcome parseJSON(const QByteArray &data);

// "state" true: the "list" inside "data". Otherwise domain "AFNetworkManager", the reply's "code"
// and its "message" or "获取标签列表失败".
Outcome labelList(const QByteArray &data);
// "state" true: "data". Otherwise the reply's "code" and "message" or "添加标签失败".
Outcome addedLabels(const QByteArray &data);
// "state" true: true. Otherwise code -1 and the reply's "error" or "设置文件标签失败".
Outcome fileLabelsSet(const QByteArray &data);
// The remark as plain text (stripHTMLTags of "desc"); an absent body "服务器返回空数据", a refusal
// the reply's "error" or "获取文件备注失败", both of domain "AFNetworkManagerError" code -1.
Outcome remarks(const std::optional<QByteArray> &data);
// true, or the errors as for remarks with the fallback "设置备注失败".
Outcome remarksSet(const std::optional<QByteArray> &data);

} // namespace AFFileActionReplies

// The remark texts: what is stored is an HTML paragraph, what the user sees is plain text.
namespace AFRemarkText {

// The plain text of a stored remark: tags removed ("<[^>]+>", nothing put in their place), the
// entities &nbsp; &lt; &gt; &amp; &quot; &#39; decoded in that order (each once), white space
// trimmed at both ends. An empty text stays empty.
QString stripHTMLTags(const QString &html);
// The paragraph stored for a typed text: &, <, > and " written as entities first, so that the
// text reads back exactly as typed.
QString paragraph(const QString &text);
// The form value of "file_desc": letters, marks and digits of any script stay literal (UTF-8),
// every other character becomes %XX over its UTF-8 bytes.
QByteArray encodeDescription(const QString &html);

} // namespace AFRemarkText
