/*
 * Builds the log text of a variant by walking maps and lists recursively and formatting the leaves
 * as plain text. Masking happens at map entries, because only there is a key known: the entry's
 * value is described first, then its text is replaced or partly starred according to the key. A
 * value passed in without a map around it is therefore printed as it is. The key tests and mask
 * builders keep no changing state and can be used on their own.
 */
#include "model/AFLogRedaction.h"

#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace {

QString plainText(const QVariant &value)
{
    // Null is handled before the type switch, so it reads "(null)" whatever type it has.
    if (value.isNull())
        return QStringLiteral("(null)");
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        break;
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        if (value.canConvert<QString>())
            return value.toString();
        return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
    }
    return {};
}

QString describe(const QVariant &value, int depth)
{
    // Bounds the recursion: the outermost value has depth 0, and anything nested deeper than 32
    // levels is cut to "...".
    if (depth > 32)
        return QStringLiteral("...");
    const int type = value.metaType().id();
    if (type == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QString text = describe(it.value(), depth + 1);
            // The secret test comes first, so a key matching both rules is masked entirely. A map
            // or list under a secret key collapses into one mask whose length is that of its whole
            // description. Null stays "(null)", which shows in the log that no value was there.
            if (!it.value().isNull() && AFIsSecretKey(it.key()))
                text = AFRedactedText(text);
            else if (!it.value().isNull() && AFIsMobileKey(it.key()) && it.value().canConvert<QString>())
                text = AFMaskedMobile(text);
            parts << QStringLiteral("%1 = %2").arg(it.key(), text);
        }
        return QStringLiteral("{ %1 }").arg(parts.join(QStringLiteral("; ")));
    }
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        QStringList parts;
        for (const QVariant &item : value.toList())
            parts << describe(item, depth + 1);
        return QStringLiteral("( %1 )").arg(parts.join(QStringLiteral(", ")));
    }
    return plainText(value);
}

} // namespace

bool AFIsSecretKey(const QString &key)
{
    // The service's session cookies by their exact names.
    static const QStringList cookieNames = {QStringLiteral("UID"), QStringLiteral("SEID"), QStringLiteral("CID"),
                                            QStringLiteral("KID")};
    // Compared as whole names, since as fragments they would match ordinary words: "design"
    // contains "sign".
    static const QStringList exact = {QStringLiteral("sign"), QStringLiteral("sig"), QStringLiteral("seid"),
                                      QStringLiteral("uid")};
    static const QStringList fragments = {QStringLiteral("cookie"),   QStringLiteral("token"),
                                          QStringLiteral("password"), QStringLiteral("passwd"), QStringLiteral("pwd"),
                                          QStringLiteral("secret"),   QStringLiteral("signature"),
                                          QStringLiteral("session"),  QStringLiteral("userkey"),
                                          QStringLiteral("user_key"), QStringLiteral("access_code"),
                                          QStringLiteral("receive_code"), QStringLiteral("security_key")};
    // Tested before lowercasing, because case matters here: "CID" is a secret while "cid" is not.
    if (cookieNames.contains(key))
        return true;
    const QString lower = key.toLower();
    if (exact.contains(lower))
        return true;
    for (const QString &fragment : fragments) {
        if (lower.contains(fragment))
            return true;
    }
    return false;
}

bool AFIsMobileKey(const QString &key)
{
    static const QStringList names = {QStringLiteral("mobile"), QStringLiteral("phone"), QStringLiteral("mobile_phone"),
                                      QStringLiteral("phone_number"), QStringLiteral("mobilephone"),
                                      QStringLiteral("phonenumber")};
    return names.contains(key.toLower());
}

QString AFMaskedMobile(const QString &mobile)
{
    constexpr qsizetype kShownHead = 3;
    constexpr qsizetype kShownTail = 4;
    // At least eight characters are needed so that one is hidden: "12345678" becomes "123*5678".
    // With seven or fewer, head and tail together would show the whole number.
    if (mobile.size() < kShownHead + kShownTail + 1)
        return AFRedactedText(mobile);
    return mobile.left(kShownHead) + QString(mobile.size() - kShownHead - kShownTail, QLatin1Char('*'))
           + mobile.right(kShownTail);
}

QString AFRedactedText(const QString &secret)
{
    // AFRedactedLogText() recognises masked values by the start of this text, so the two must
    // change together.
    return QStringLiteral("<redacted:%1>").arg(secret.size());
}

QString AFRedactedDescription(const QVariant &value)
{
    return describe(value, 0);
}
