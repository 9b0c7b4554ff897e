/*
 * Masks secrets in free text in one pass from left to right. Each round finds the next name with
 * its separator, copies everything up to the value unchanged, and then either masks the value or
 * resumes the search at its start. The name decides whether to mask, and the separator and the
 * first character of the value decide where the value ends. Whatever remains after the last match
 * is copied as it is.
 */
#include "model/AFLogRedaction.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Must stay equal to the start of what AFRedactedText() writes; otherwise a second pass would mask
// the masks.
const QString kMaskPrefix = QStringLiteral("<redacted:");

// Header fields whose whole value is a secret, whatever it holds.
bool isWholeLineField(const QString &name)
{
    const QString lower = name.toLower();
    return lower == QLatin1String("cookie") || lower == QLatin1String("set-cookie")
           || lower == QLatin1String("authorization") || lower == QLatin1String("proxy-authorization");
}

// Verification and access codes by their usual parameter names ("sms_code", "verifyCode", ...);
// a bare "code" (an error code) is not one.
bool isCodeName(const QString &name)
{
    // Anchored at both ends: "sms_code" and "loginCode" match, "error_code" does not.
    static const QRegularExpression codeName(
        QStringLiteral("^(sms|verify|verification|captcha|auth|access|otp|login)[_\\-.]?code$"),
        QRegularExpression::CaseInsensitiveOption);
    return codeName.match(name).hasMatch();
}

bool isSecretName(const QString &name)
{
    return AFIsSecretKey(name) || isCodeName(name) || name.compare(QLatin1String("k_ec"), Qt::CaseInsensitive) == 0;
}

bool endsUnquotedValue(QChar c)
{
    return c.isSpace() || c == QLatin1Char('&') || c == QLatin1Char(';') || c == QLatin1Char(',')
           || c == QLatin1Char('}') || c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('"')
           || c == QLatin1Char('\'') || c == QLatin1Char('#');
}

} // namespace

QString AFRedactedLogText(const QString &text)
{
    // A name (optionally quoted), then "=" or ":" and optional blanks. The value is read by hand.
    static const QRegularExpression nameAndSeparator(
        QStringLiteral("([\"']?)([A-Za-z_][A-Za-z0-9_.\\-]*)\\1[ \\t]*([=:])[ \\t]*"));

    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QRegularExpressionMatch match = nameAndSeparator.match(text, pos);
        if (!match.hasMatch())
            break;
        const qsizetype valueStart = match.capturedEnd(0);
        out += QStringView(text).mid(pos, valueStart - pos);
        pos = valueStart;
        const QString name = match.captured(2);
        const bool wholeLine = match.captured(3) == QLatin1String(":") && isWholeLineField(name);
        // Resuming at the value's start lets a secret inside a harmless value be found: in "url:
        // token=abc", "url" is passed over and "token" matches next.
        if (!(wholeLine || isSecretName(name)) || QStringView(text).mid(valueStart).startsWith(kMaskPrefix))
            continue;

        qsizetype valueEnd = valueStart;
        if (wholeLine) {
            // Separators do not end such a value: "Cookie: a=1; b=2" becomes "Cookie:
            // <redacted:8>". The line break is left for the next copy.
            while (valueEnd < text.size() && text.at(valueEnd) != QLatin1Char('\n') && text.at(valueEnd) != QLatin1Char('\r'))
                ++valueEnd;
            out += AFRedactedText(text.mid(valueStart, valueEnd - valueStart));
            pos = valueEnd;
            continue;
        }
        if (valueStart < text.size() && (text.at(valueStart) == QLatin1Char('"') || text.at(valueStart) == QLatin1Char('\''))) {
            const QChar quote = text.at(valueStart);
            valueEnd = valueStart + 1;
            while (valueEnd < text.size() && text.at(valueEnd) != quote) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the value early. Without a closing quote, the value runs to the end of the text.
                if (text.at(valueEnd) == QLatin1Char('\\') && valueEnd + 1 < text.size())
                    ++valueEnd;
                ++valueEnd;
            }
            const qsizetype innerEnd = valueEnd; // at the closing quote or the end of the text
            out += quote;
            out += AFRedactedText(text.mid(valueStart + 1, innerEnd - valueStart - 1));
            pos = innerEnd; // the closing quote is copied with the rest
            continue;
        }
        while (valueEnd < text.size() && !endsUnquotedValue(text.at(valueEnd)))
            ++valueEnd;
        // An empty unquoted value gets no mask, so "token=&x=1" stays unchanged, while
        // "token=abc&x=1" becomes "token=<redacted:3>&x=1".
        if (valueEnd > valueStart)
            out += AFRedactedText(text.mid(valueStart, valueEnd - valueStart));
        pos = valueEnd;
    }
    out += QStringView(text).mid(pos);
    return out;
}
