/*
 * Pulls a share code and an optional access code out of pasted text and encodes them as a form
 * body. `parse` reports failure through `Codes::problem`; callers need to look at it before
 * passing the code on, because `receiveBody` does not check for an empty share code.
 */
#include "transferpages/AFShareLink.h"

#include "platform/percent_encoding.h"

#include <QRegularExpression>

namespace AFShareLink {

Codes parse(const QString &pastedText)
{
    Codes codes;
    const QString text = pastedText.trimmed();
    if (text.isEmpty()) {
        codes.problem = Codes::Problem::Empty;
        return codes;
    }
    // Unanchored, so the link may sit anywhere in a message, and the first match counts. The code
    // ends at the first character that is not a letter or digit: "/s/abc12?password=x9" gives
    // "abc12".
    static const QRegularExpression sharePattern(QStringLiteral("https?://[^/]+/s/([a-zA-Z0-9]+)"));
    const QRegularExpressionMatch share = sharePattern.match(text);
    if (!share.hasMatch()) {
        codes.problem = Codes::Problem::NoShareCode;
        return codes;
    }
    codes.shareCode = share.captured(1);
    static const QRegularExpression passwordPattern(QStringLiteral("password=([^&#]+)"));
    static const QRegularExpression labelledPattern(QStringLiteral("访问码[:：]\\s*([a-zA-Z0-9]+)"));
    // The "password=" form wins when both are present. With neither, `accessCode` stays unset and
    // `problem` stays None.
    if (const QRegularExpressionMatch password = passwordPattern.match(text); password.hasMatch())
        codes.accessCode = platform::percentDecode(password.captured(1).toUtf8());
    else if (const QRegularExpressionMatch labelled = labelledPattern.match(text); labelled.hasMatch())
        codes.accessCode = labelled.captured(1);
    return codes;
}

QByteArray receiveBody(const QString &shareCode, const std::optional<QString> &accessCode)
{
    platform::QueryItems items{{QStringLiteral("share_code"), shareCode}};
    // An empty access code is treated like a missing one.
    if (accessCode && !accessCode->isEmpty())
        items.append({QStringLiteral("receive_code"), *accessCode});
    items.append({QStringLiteral("cid"), QStringLiteral("0")});
    return platform::formEncode(items);
}

} // namespace AFShareLink
