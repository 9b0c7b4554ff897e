// The object store's version 1 signer, object addresses and the UploadId extractor.
#include "tests/upload/upload_test_support.h"

#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/error.h"
#include "tests/support/main_loop.h"
#include "tools/standin/certificates.h"
#include "tools/standin/http_server.h"
#include "upload/AFOSSUploadManager.h"
#include "upload/AFOSSBucketName.h"
#include "upload/AFUploadConstants.h"
#include "upload/AFVexoUploadAPI_p.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

#include <mutex>

using uploadtest::ReplyResult;
using uploadtest::SuccessResult;
using uploadtest::TextResult;
using uploadtest::UploadServiceTest;

namespace {

using Headers = AFVexoUploadAPI::Headers;

// Checks the text to sign first and the signature over it second, so a failure tells whether the
// layout or the keyed hash is wrong. The text is method, MD5, type and date on a line each, then
// the x-oss headers, then the resource with its signed parameters.
TEST(ObjectStoreSigner, StringsToSignFollowTheVersionOneRules)
{
    struct Case {
        const char *name;
        QString method, md5, type;
        Headers headers;
        QString bucket, key;
        QMap<QString, QString> parameters;
        QString expected;
    };
    // A fixed date keeps the expected texts constant. It is passed as an argument, and the first
    // case also has it as a header, yet it appears once in the text.
    const QString date = QStringLiteral("Mon, 02 Jan 2006 15:04:05 GMT");
    // Parameters are sorted by name, and one with an empty value is written without an equals
    // sign: uploads and sequential give "?sequential&uploads". Header names are put in lower case,
    // and those outside x-oss, such as Content-Length, are dropped. In the last case foo is left
    // out, acl stays and the key is not escaped.
    const Case cases[] = {
        {"initiation: sequential before uploads", "POST", "", "", {{"Date", date}, {"x-oss-security-token", "T"}},
         "b", "k/1.bin", {{"uploads", ""}, {"sequential", ""}},
         "POST\n\n\n" + date + "\nx-oss-security-token:T\n/b/k/1.bin?sequential&uploads"},
        {"part 3", "PUT", "MD5==", "application/octet-stream", {{"x-oss-security-token", "T"}}, "b", "k",
         {{"partNumber", "3"}, {"uploadId", "U1"}},
         "PUT\nMD5==\napplication/octet-stream\n" + date + "\nx-oss-security-token:T\n/b/k?partNumber=3&uploadId=U1"},
        {"mixed-case callback header sorted before the token", "POST", "", "application/xml",
         {{"X-OSS-Callback", "cb"}, {"x-oss-security-token", "T"}, {"Content-Length", "9"}}, "b", "k", {{"uploadId", "U"}},
         "POST\n\napplication/xml\n" + date + "\nx-oss-callback:cb\nx-oss-security-token:T\n/b/k?uploadId=U"},
        {"unsigned parameters left out, raw key", "GET", "", "", {}, "b", "报 告/#1?.bin", {{"foo", "1"}, {"acl", ""}},
         "GET\n\n\n" + date + "\n/b/报 告/#1?.bin?acl"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = AFVexoUploadAPI::stringToSignWithMethod(c.method, c.md5, c.type, date, c.headers, c.bucket,
                                                                     c.key, c.parameters);
        EXPECT_EQ(text, c.expected);
        const std::optional<QString> signature = AFVexoUploadAPI::generateOSSSignatureWithMethod(
            c.method, c.md5, c.type, date, c.headers, c.bucket, c.key, c.parameters, QStringLiteral("secret"));
        ASSERT_TRUE(signature);
        // The reference is computed with Qt's own HMAC-SHA1 over the expected text, not over the
        // text the signer produced.
        EXPECT_EQ(signature->toLatin1(),
                  QMessageAuthenticationCode::hash(c.expected.toUtf8(), "secret", QCryptographicHash::Sha1).toBase64());
    }
    // Without method, date, bucket, key or secret there is no signature.
    const QString all[] = {"PUT", date, "b", "k", "s"};
    // Each round blanks one of the five values, in the order of the array: round 1 has no date,
    // round 4 no secret. MD5 and type are empty throughout, which the initiation case above shows
    // to be allowed.
    for (int missing = 0; missing < 5; ++missing) {
        QString v[5];
        for (int i = 0; i < 5; ++i)
            v[i] = i == missing ? QString() : all[i];
        EXPECT_FALSE(AFVexoUploadAPI::generateOSSSignatureWithMethod(v[0], {}, {}, v[1], {}, v[2], v[3], {}, v[4]));
    }
    // The whole-data manager's variant: only names written "x-oss-..." count, lines sorted whole.
    EXPECT_EQ(AFOSSUploadManager::generateSignatureForMethod(QStringLiteral("PUT"), {}, {}, date, QStringLiteral("/b/k"),
                                                             {{"X-OSS-Meta", "1"}, {"x-oss-b", "2"}}, QStringLiteral("s")),
              QString::fromLatin1(QMessageAuthenticationCode::hash(("PUT\n\n\n" + date + "\nx-oss-b:2\n/b/k").toUtf8(), "s",
                                                                   QCryptographicHash::Sha1).toBase64()));
    // The current time cannot be compared with a fixed text, so this checks the shape alone; the
    // values are covered by the httpDate test.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$"))
                    .match(AFVexoUploadAPI::currentGMTDateString()).hasMatch());
    EXPECT_EQ(AFVexoUploadAPI::hexStringFromData({}), QString());
    EXPECT_EQ(AFVexoUploadAPI::calculateMD5OfString(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // The character is encoded as UTF-8 first: the bytes E4 B8 AD give 5Lit.
    EXPECT_EQ(AFVexoUploadAPI::base64EncodeString(QStringLiteral("中")), QStringLiteral("5Lit"));
    // Only the space changes here; &, / and ? stay. Object addresses are stricter and escape a ?
    // in the key and an & in a parameter value.
    EXPECT_EQ(AFVexoUploadAPI::urlEncodeString(QStringLiteral("a b&c/?")), QStringLiteral("a%20b&c/?"));
}

// Compares httpDate with QLocale's formatting under a fixed English locale, so the expected names
// do not depend on the language of the machine.
TEST(ObjectStoreSigner, TheDateHeaderIsTheEnglishHttpDateOfTheMoment)
{
    // Every weekday and month, single digits, the ends of days, months and a leap year: the text
    // an English locale's "ddd, dd MMM yyyy HH:mm:ss 'GMT'" gives.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    QList<QDateTime> moments{QDateTime::fromSecsSinceEpoch(0, Qt::UTC),
                             QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0), Qt::UTC),
                             QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC),
                             QDateTime(QDate(2026, 12, 31), QTime(9, 5, 7), Qt::UTC),
                             QDateTime(QDate(2099, 3, 1), QTime(12, 0, 0), Qt::UTC)};
    // 2 February 2026 is a Monday, so the seven days run from Monday to Sunday. The first one must
    // read "Mon, 02 Feb 2026 01:02:03 GMT".
    for (int day = 0; day < 7; ++day)
        moments << QDateTime(QDate(2026, 2, 2).addDays(day), QTime(1, 2, 3), Qt::UTC);
    // The ninth of each month covers all twelve month names, with a day that needs its leading
    // zero.
    for (int month = 1; month <= 12; ++month)
        moments << QDateTime(QDate(2025, month, 9), QTime(10, 20, 30), Qt::UTC);
    for (const QDateTime &moment : moments) {
        SCOPED_TRACE(moment.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(afupload::httpDate(moment), english.toString(moment, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")));
    }
    // An invalid moment gives an empty text and not a malformed date.
    EXPECT_EQ(afupload::httpDate(QDateTime()), QString());
}

TEST(ObjectStoreSigner, ABucketNameIsOneLowerCaseLabelOfThreeToSixtyThreeCharacters)
{
    // objectAddress builds on this host. The variable holds for the whole process, so it is
    // removed at the end; an ASSERT in between would return early and leave it set for later
    // tests.
    qputenv("HALVERN_HOST_OSS", "https://oss-standin.test");
    struct Case {
        QString name;
        bool accepted;
    };
    // The lengths sit on both sides of the limits: 3 and 63 are accepted, 2 and 64 are not. The
    // name with a line end matters because a $ in a regular expression also matches before a final
    // newline. The last two would pass a check that asks Unicode whether a character is a letter
    // or digit.
    const QList<Case> cases{
        {QStringLiteral("abc"), true},
        {QStringLiteral("my-bucket"), true},
        {QStringLiteral("a--b"), true},
        {QStringLiteral("0-9"), true},
        {QString(63, QLatin1Char('a')), true},
        {QString(), false},
        {QStringLiteral("ab"), false},
        {QString(64, QLatin1Char('a')), false},
        {QStringLiteral("Abc"), false},
        {QStringLiteral("-ab"), false},
        {QStringLiteral("ab-"), false},
        {QStringLiteral("a.b"), false},
        {QStringLiteral("a_b"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("abc\n"), false}, // a line end is no end of the name
        {QStringLiteral("ａbc"), false},  // letters and digits of other scripts
        {QStringLiteral("ab\u0663"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(afupload::isBucketName(c.name), c.accepted);
        // The address must exist for exactly the names that isBucketName accepts. The key is valid
        // throughout, so the bucket alone decides.
        EXPECT_EQ(AFVexoUploadAPI::objectAddress(c.name, QStringLiteral("k"), {}).has_value(), c.accepted);
    }
    qunsetenv("HALVERN_HOST_OSS");
}

TEST(ObjectStoreSigner, AddressesEscapeKeysAndRefuseBucketsThatAreNotLabels)
{
    qputenv("HALVERN_HOST_OSS", "https://oss-standin.test");
    // In the key the slash stays a separator, while space, +, # and ? become %20, %2B, %23 and
    // %3F, and 中 becomes its three UTF-8 bytes. The & inside the parameter's value is escaped too,
    // or it would start a new parameter.
    EXPECT_EQ(AFVexoUploadAPI::objectAddress(QStringLiteral("my-bucket"), QStringLiteral("a b/c+d/中#?.txt"),
                                             {{QStringLiteral("uploadId"), QStringLiteral("x&y")}}),
              QStringLiteral("https://my-bucket.oss-standin.test/a%20b/c%2Bd/%E4%B8%AD%23%3F.txt?uploadId=x%26y"));
    // Parameters keep the order they were given in, unlike in the text to sign, where sequential
    // comes before uploads.
    EXPECT_EQ(AFVexoUploadAPI::objectAddress(QStringLiteral("b01"), QStringLiteral("k"),
                                             {{QStringLiteral("uploads"), QString()}, {QStringLiteral("sequential"), QString()}}),
              QStringLiteral("https://b01.oss-standin.test/k?uploads&sequential"));
    // The bucket becomes the first label of the host name, so a dot, slash, # or @ in it would
    // make the address name a different host.
    for (const char *bucket : {"", "ab", "Bad", "-ab", "ab-", "evil.test/x", "evil.test#", "a_b", "attacker.test:1@x"}) {
        SCOPED_TRACE(bucket);
        EXPECT_FALSE(AFVexoUploadAPI::objectAddress(QString::fromLatin1(bucket), QStringLiteral("k"), {}));
    }
    // Without a key there is no object to address, so a good bucket alone is not enough.
    EXPECT_FALSE(AFVexoUploadAPI::objectAddress(QStringLiteral("b01"), QString(), {}));
    qunsetenv("HALVERN_HOST_OSS");
}

// A well-formed reply is read as XML and its last UploadId wins. A reply that does not parse falls
// back to the text between the first opening tag and its closing tag.
TEST(ObjectStoreSigner, UploadIdsAreTakenFromTheLastElementOrTheFirstTagPair)
{
    struct Case {
        const char *reply;
        const char *expected; // nullptr: none
    };
    // In the third case the text of the nested element is joined in and the entity decoded, giving
    // "ac&d". An empty element counts as no id. The cut-off reply still yields u1, but closing and
    // opening tags in the wrong order, or a tag left open, yield nothing.
    const Case cases[] = {
        {"<InitiateMultipartUploadResult><UploadId>U1</UploadId></InitiateMultipartUploadResult>", "U1"},
        {"<R><UploadId>first</UploadId><UploadId>second</UploadId></R>", "second"},
        {"<R><UploadId>a<b>c</b>&amp;d</UploadId></R>", "ac&d"},
        {"<R><UploadId></UploadId></R>", nullptr},
        {"<R><Other>x</Other></R>", nullptr},
        {"<UploadId>u1</UploadId><broken", "u1"},
        {"</UploadId>x<UploadId>", nullptr},
        {"<UploadId>never closed", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<QString> id = AFVexoUploadAPI::extractUploadIdFromOSSResponse(QString::fromUtf8(c.reply));
        // Presence is settled before the texts are compared, so expected is not null wherever it
        // is read below.
        ASSERT_EQ(id.has_value(), c.expected != nullptr);
        if (id) {
            EXPECT_EQ(*id, QString::fromUtf8(c.expected));
        }
    }
}

} // namespace
