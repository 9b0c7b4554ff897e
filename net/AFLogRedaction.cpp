/*
 * Rewrites cookies, form texts, addresses and header fields for the log so that names stay
 * readable and secret values become masks. The text is split at its separators, the name before
 * the first "=" decides what happens to the value, and the pieces are joined again. url builds on
 * formText for its query, and headers on cookieHeader for cookie fields.
 */
#include "net/AFLogRedaction.h"

#include "model/AFLogRedaction.h"

#include <QStringList>

namespace AFLogRedaction {

QString mask(const QString &value) { return AFRedactedText(value); }

bool isSecretName(const QString &name)
{
    const QString n = name.trimmed();
    return AFIsSecretKey(n) || n.compare(QLatin1String("k_ec"), Qt::CaseInsensitive) == 0
           || n.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
}

QString cookieHeader(const QString &cookieText)
{
    QStringList out;
    for (const QString &piece : cookieText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        // The first "=" ends the name, so in "a=b=c" the whole "b=c" is masked. A piece without
        // one is masked entirely, as nothing tells whether it is a name or a value.
        const qsizetype eq = trimmed.indexOf(QLatin1Char('='));
        if (eq < 0)
            out << mask(trimmed);
        else
            out << trimmed.left(eq) + QLatin1Char('=') + mask(trimmed.mid(eq + 1));
    }
    return out.join(QStringLiteral("; "));
}

QString formText(const QString &text)
{
    QStringList out;
    // Empty parts are kept here, unlike in cookieHeader, so the joined text has the same "&"
    // separators as the original.
    for (const QString &pair : text.split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        if (eq < 0) {
            out << pair;
            continue;
        }
        const QString name = pair.left(eq);
        if (isSecretName(name))
            out << name + QLatin1Char('=') + mask(pair.mid(eq + 1));
        else if (AFIsMobileKey(name))
            out << name + QLatin1Char('=') + AFMaskedMobile(pair.mid(eq + 1));
        else
            out << pair;
    }
    return out.join(QLatin1Char('&'));
}

QString url(const QString &address)
{
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    if (q < 0)
        return address;
    // In "/p?a=1#x" the "?" is at 2 and the "#" at 6, so the query is the 3 characters "a=1" and
    // the fragment "#x". Without a "#", the length -1 takes everything up to the end.
    qsizetype end = address.indexOf(QLatin1Char('#'), q);
    const QString fragment = end < 0 ? QString() : address.mid(end);
    const QString query = address.mid(q + 1, end < 0 ? -1 : end - q - 1);
    // "s" is the signature of a signed picture address; only in an address is it a secret (a
    // listing's "s" is a size).
    QStringList pairs = formText(query).split(QLatin1Char('&'));
    for (QString &pair : pairs) {
        // The prefix includes the "=", so a name that merely begins with s, such as "size=3", is
        // left alone.
        if (pair.startsWith(QLatin1String("s=")))
            pair = QStringLiteral("s=") + mask(pair.mid(2));
    }
    return address.left(q + 1) + pairs.join(QLatin1Char('&')) + fragment;
}

QString headers(const QMap<QString, QString> &fields)
{
    QStringList out;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        // Lower case serves the comparisons; the log line shows the name as it was written.
        const QString name = it.key().toLower();
        QString value = it.value();
        if (name == QLatin1String("cookie") || name == QLatin1String("set-cookie"))
            value = cookieHeader(value);
        else if (isSecretName(name) || name == QLatin1String("authorization")
                 || name == QLatin1String("proxy-authorization"))
            value = mask(value);
        out << it.key() + QStringLiteral(": ") + value;
    }
    return QLatin1Char('{') + out.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString parameters(const QVariantMap &parameters) { return AFRedactedDescription(parameters); }

} // namespace AFLogRedaction
