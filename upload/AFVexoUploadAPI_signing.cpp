// The object store's version 1 request signature, object addresses and the small digests of the
// hand-signed requests.
#include "upload/AFVexoUploadAPI_p.h"

#include "net/AFCryptoUtility.h"
#include "platform/crypto.h"
#include "platform/percent_encoding.h"
#include "upload/AFOSSBucketName.h"
#include "upload/AFUploadConstants.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>

// Names of the query parameters that enter the signed resource; canonicalizedResourcesWithBucket
// drops the others. The match is case-sensitive. The store computes the same text on its side, so
// a request that uses another signed parameter needs its name here or the signatures will differ.
const QSet<QString> &AFVexoUploadAPI::ossSignedParams()
{
    // Built on the first call and then shared; C++ guarantees that a local static is initialised
    // once even with several threads.
    static const QSet<QString> names = {
        QStringLiteral("acl"), QStringLiteral("append"), QStringLiteral("qos"), QStringLiteral("cors"),
        QStringLiteral("uploadId"), QStringLiteral("uploads"), QStringLiteral("partNumber"), QStringLiteral("group"),
        QStringLiteral("link"), QStringLiteral("symlink"), QStringLiteral("delete"), QStringLiteral("logging"),
        QStringLiteral("website"), QStringLiteral("notification"), QStringLiteral("eventNotification"),
        QStringLiteral("tagging"), QStringLiteral("location"), QStringLiteral("objectInfo"),
        QStringLiteral("objectMeta"), QStringLiteral("bucketInfo"), QStringLiteral("lifecycle"),
        QStringLiteral("restore"), QStringLiteral("referer"), QStringLiteral("mime"), QStringLiteral("partData"),
        QStringLiteral("partInfo"), QStringLiteral("position"), QStringLiteral("commitTransition"),
        QStringLiteral("security-token"), QStringLiteral("callback"), QStringLiteral("callback-var"),
        QStringLiteral("replication"), QStringLiteral("replicationLocation"), QStringLiteral("replicationProgress"),
        QStringLiteral("comp"), QStringLiteral("response-expires"), QStringLiteral("response-content-type"),
        QStringLiteral("response-cache-control"), QStringLiteral("response-content-encoding"),
        QStringLiteral("response-content-language"), QStringLiteral("response-content-disposition"),
        QStringLiteral("cname"), QStringLiteral("style"), QStringLiteral("styleName"), QStringLiteral("img"),
        QStringLiteral("policy"), QStringLiteral("media"), QStringLiteral("chargeType"), QStringLiteral("live"),
        QStringLiteral("vod"), QStringLiteral("status"), QStringLiteral("startTime"), QStringLiteral("endTime"),
        QStringLiteral("playlistName"), QStringLiteral("processConfiguration"), QStringLiteral("cacheControl"),
        QStringLiteral("x-oss-process"), QStringLiteral("stat"), QStringLiteral("udf"), QStringLiteral("udfImage"),
        QStringLiteral("udfApplication"), QStringLiteral("udfApplicationLog"), QStringLiteral("udfAllInstanceType"),
        QStringLiteral("udfName"), QStringLiteral("udfId"), QStringLiteral("udfImageDesc"),
        QStringLiteral("virtualBucket"), QStringLiteral("vpcip"), QStringLiteral("vip"), QStringLiteral("sequential"),
    };
    return names;
}

QString AFVexoUploadAPI::canonicalizedHeadersWithHeaders(const Headers &headers)
{
    QMap<QString, QString> ossHeaders; // sorted by name; of two names differing in case, one stays
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Lower-casing comes before the prefix test, so X-OSS-Callback is recognised and signed as
        // x-oss-callback.
        const QString name = it.key().toLower();
        if (name.startsWith(QLatin1String("x-oss-")))
            ossHeaders.insert(name, it.value());
    }
    QString text;
    // Each line, the last included, ends in a line feed, so the resource can be appended directly.
    // Without matching headers the text is empty and adds no blank line.
    for (auto it = ossHeaders.cbegin(); it != ossHeaders.cend(); ++it)
        text += it.key() + QLatin1Char(':') + it.value() + QLatin1Char('\n');
    return text;
}

// Works on the plain object key and parameter values, whereas objectAddress percent-encodes them
// for the URL. Passing encoded text here would change the signature.
QString AFVexoUploadAPI::canonicalizedResourcesWithBucket(const QString &bucketName, const QString &objectKey,
                                                          const QMap<QString, QString> &parameters)
{
    QString resource = QLatin1Char('/') + bucketName + QLatin1Char('/') + objectKey;
    QStringList items;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        if (!ossSignedParams().contains(it.key()))
            continue;
        // A parameter without a value is written as its bare name, with no equals sign, just as
        // objectAddress writes it.
        items << (it.value().isEmpty() ? it.key() : it.key() + QLatin1Char('=') + it.value());
    }
    if (items.isEmpty())
        return resource;
    // The signed order does not depend on the order in the address: uploads and sequential come
    // out as /b/k?sequential&uploads for bucket b and key k.
    std::sort(items.begin(), items.end());
    return resource + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

// The first four fields each keep their line feed even when empty. For the initiation request this
// gives POST, two empty lines, the date, the x-oss-security-token line and then the resource,
// which has no line feed after it.
QString AFVexoUploadAPI::stringToSignWithMethod(const QString &method, const QString &contentMD5,
                                                const QString &contentType, const QString &date,
                                                const Headers &requestHeaders, const QString &bucketName,
                                                const QString &objectKey, const QMap<QString, QString> &parameters)
{
    return method + QLatin1Char('\n') + contentMD5 + QLatin1Char('\n') + contentType + QLatin1Char('\n') + date
           + QLatin1Char('\n') + canonicalizedHeadersWithHeaders(requestHeaders)
           + canonicalizedResourcesWithBucket(bucketName, objectKey, parameters);
}

std::optional<QString> AFVexoUploadAPI::generateOSSSignatureWithMethod(
    const QString &method, const QString &contentMD5, const QString &contentType, const QString &date,
    const Headers &requestHeaders, const QString &bucketName, const QString &objectKey,
    const QMap<QString, QString> &parameters, const QString &accessKey)
{
    // The content MD5 and content type may be empty; the other values tested here may not.
    // accessKey is the secret that keys the HMAC, not the access key ID.
    if (method.isEmpty() || date.isEmpty() || bucketName.isEmpty() || objectKey.isEmpty() || accessKey.isEmpty())
        return std::nullopt;
    const QString text =
        stringToSignWithMethod(method, contentMD5, contentType, date, requestHeaders, bucketName, objectKey, parameters);
    return AFCryptoUtility::hmacSHA1(text, accessKey);
}

// The time must be taken in UTC because httpDate converts nothing and simply writes "GMT" after
// the fields it is given.
QString AFVexoUploadAPI::currentGMTDateString() { return afupload::httpDate(QDateTime::currentDateTimeUtc()); }

// Gives the 16 raw digest bytes, as needed for Content-MD5. calculateMD5OfData gives the same
// digest as hex text.
QByteArray AFVexoUploadAPI::calculateMD5DataOfData(const QByteArray &data) { return platform::crypto::md5(data); }

QString AFVexoUploadAPI::base64EncodeString(const QString &text)
{
    return QString::fromLatin1(platform::crypto::base64Encode(text.toUtf8()));
}

// Because "&", "=" and "+" stay, this suits a whole query rather than a single value: "a b&c"
// becomes "a%20b&c". objectAddress encodes its values with platform::percentEncode instead.
QString AFVexoUploadAPI::urlEncodeString(const QString &text)
{
    // The URL-query set: unreserved characters, sub-delimiters, ":", "@", "/" and "?" stay.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, "!$&'()*+,;=:@/?"));
}

QString AFVexoUploadAPI::calculateMD5OfString(const QString &text) { return platform::crypto::md5Hex(text.toUtf8()); }

QString AFVexoUploadAPI::calculateMD5OfData(const QByteArray &data) { return platform::crypto::md5Hex(data); }

QString AFVexoUploadAPI::hexStringFromData(const QByteArray &data) { return platform::crypto::toHex(data); }

// ---- object addresses ---------------------------------------------------------------------------

std::optional<QString> AFVexoUploadAPI::objectAddress(const QString &bucket, const QString &objectKey,
                                                      const QList<QPair<QString, QString>> &query)
{
    // A bucket is one DNS label of the store's naming rule; anything else could name another host.
    if (!afupload::isBucketName(bucket) || objectKey.isEmpty())
        return std::nullopt;
    const QString endpoint = AFOSSDefaultEndpointHost();
    QStringList segments;
    // Encoding piece by piece keeps the slashes of the key as path separators. Empty pieces are
    // kept, so a key such as a//b retains its double slash.
    for (const QString &segment : objectKey.split(QLatin1Char('/')))
        segments << QString::fromLatin1(platform::percentEncode(segment));
    // All three texts go into one arg call, which replaces the markers in a single pass. With
    // chained calls, a "%20" in the encoded key could itself be taken for a marker.
    QString address = QStringLiteral("https://%1.%2/%3").arg(bucket, endpoint, segments.join(QLatin1Char('/')));
    QStringList items;
    // Only values are encoded; names go in as they are and must already be fit for a URL. The
    // order of the list is kept.
    for (const auto &[name, value] : query)
        items << (value.isEmpty() ? name : name + QLatin1Char('=') + QString::fromLatin1(platform::percentEncode(value)));
    if (!items.isEmpty())
        address += QLatin1Char('?') + items.join(QLatin1Char('&'));
    // Strict mode refuses a malformed address instead of repairing it. The host is then read back
    // and compared, so nothing in the inserted text can have moved it.
    const QUrl parsed(address, QUrl::StrictMode);
    // The endpoint's host is taken through QUrl as well, so both sides of the comparison are in
    // the same normalised form and without a port.
    const QString expectedHost = bucket + QLatin1Char('.') + QUrl(QStringLiteral("https://") + endpoint).host();
    if (!parsed.isValid() || parsed.host() != expectedHost)
        return std::nullopt;
    return address;
}

namespace afupload {

QString httpDate(const QDateTime &utc)
{
    // English names, whatever the locale: formatted by hand, as a locale's date format is parsed
    // anew on every call (one date a signed request).
    static constexpr const char *kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = utc.date();
    const QTime time = utc.time();
    // The empty string is noticed later: generateOSSSignatureWithMethod refuses an empty date, so
    // no request is signed with it.
    if (!date.isValid() || !time.isValid())
        return QString();
    // Qt counts weekdays from 1 for Monday and months from 1 for January, hence the subtraction:
    // Tuesday is 2 and reads kDays[1], "Tue".
    return QString::asprintf("%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[date.dayOfWeek() - 1], date.day(),
                             kMonths[date.month() - 1], date.year(), time.hour(), time.minute(), time.second());
}

// The order of steps matters: the headers that are signed must be complete before the signature is
// computed, and Authorization is added last because it carries the result. Headers changed by the
// caller afterwards may no longer match the signature.
std::optional<SignedRequest> signObjectStoreRequest(const QVariantMap &credentials, const QString &method,
                                                    const QString &bucket, const QString &objectKey,
                                                    const QList<QPair<QString, QString>> &query,
                                                    AFVexoUploadAPI::Headers headers)
{
    const std::optional<QString> address = AFVexoUploadAPI::objectAddress(bucket, objectKey, query);
    if (!address)
        return std::nullopt;
    // Kept in a variable so that the Date header and the signed text are identical; asking for the
    // time twice could straddle a second.
    const QString date = AFVexoUploadAPI::currentGMTDateString();
    headers.insert(QStringLiteral("Date"), date);
    // The x-oss- prefix makes the token part of the signed headers, so it has to be inserted
    // before the signature is generated.
    headers.insert(QStringLiteral("x-oss-security-token"), credentials.value(QStringLiteral("SecurityToken")).toString());
    QMap<QString, QString> parameters;
    // The map keeps one value per name, while the address repeats what the list holds, so names in
    // the query must be unique for the two to agree.
    for (const auto &[name, value] : query)
        parameters.insert(name, value);
    // Content-MD5 and Content-Type are looked up under these names; a header the caller did not
    // set yields an empty string and an empty line in the signed text.
    const std::optional<QString> signature = AFVexoUploadAPI::generateOSSSignatureWithMethod(
        method, headers.value(QStringLiteral("Content-MD5")), headers.value(QStringLiteral("Content-Type")), date,
        headers, bucket, objectKey, parameters, credentials.value(QStringLiteral("AccessKeySecret")).toString());
    // Bucket and key have already passed objectAddress, so what typically ends here is a
    // credentials map without an AccessKeySecret.
    if (!signature)
        return std::nullopt;
    // Only the key ID and the signature are put in the header; the secret itself is not sent.
    headers.insert(QStringLiteral("Authorization"),
                   QStringLiteral("OSS %1:%2").arg(credentials.value(QStringLiteral("AccessKeyId")).toString(), *signature));
    return SignedRequest{*address, headers};
}

} // namespace afupload
