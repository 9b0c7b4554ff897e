// The stand-in object store started again over the same data folder still knows the multipart
// uploads a client left open, with the parts it had stored: they are listed as before, and
// completing the upload afterwards gives the object of all its parts. An upload aborted or
// completed before the restart stays unknown.
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_upload.h"
#include "tools/standin/service.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Runs two object stores one after the other over the same data folder and checks what the second
// knows of a multipart upload begun in the first. Store wraps the service: start fetches the
// temporary credentials that send signs every request with, so it has to succeed before any other
// request. The upload helpers are thin layers over send, and part contents depend only on the part
// number, so the finished object can be rebuilt and compared. The key holds slashes, a space and
// Chinese characters, which makes its signed form differ from its form in the URL.
const QString kKey = QStringLiteral("1001/AB/restart/大 文件.bin");

// Length and letter both follow from the number: part 1 is 71000 times 'b', part 2 is 72000 times
// 'c'. A swapped, missing or cut part therefore changes the joined object.
QByteArray partBytes(int number) { return QByteArray(70'000 + number * 1000, char('a' + number)); }

// One stand-in service over a data folder, and signed object-store requests of a signed-in user.
class Store {
public:
    explicit Store(const QString &dataFolder) : m_service(standin::VexoService::Options{.dataFolder = dataFolder}) {}

    // Opens a session for the demo user, then trades its cookie for key id, secret and security
    // token at the upload role. False means the service did not start, the token request failed or
    // the reply held no key id. Each Store has to do this for itself, as the credentials are kept
    // in its own members.
    bool start()
    {
        if (!m_service.start())
            return false;
        const QString cookie = standin::authStandin(m_service).openSession(standin::AuthStandin::demoUser().userID);
        const QUrl base = m_service.baseUrl(QStringLiteral("upload"));
        httplib::Client client(base.host().toStdString(), base.port());
        const auto reply = client.Get(base.path().toStdString() + "/3.0/gettoken.php", {{"Cookie", cookie.toStdString()}});
        if (!reply || reply->status != 200)
            return false;
        const QJsonObject token = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
        m_keyId = token.value(QStringLiteral("AccessKeyId")).toString();
        m_secret = token.value(QStringLiteral("AccessKeySecret")).toString();
        m_token = token.value(QStringLiteral("SecurityToken")).toString();
        return !m_keyId.isEmpty();
    }

    standin::UploadStandin &upload() { return standin::uploadStandin(m_service); }

    // Status 0 stands for no reply at all, so comparing with an expected HTTP status also catches
    // a failed connection.
    struct Reply {
        int status = 0;
        QByteArray body;
        QString eTag;
    };
    // A request for kKey with these sub-resources (name, value; an empty value: the name alone).
    Reply send(const std::string &method, const QList<QPair<QString, QString>> &query, const QByteArray &body = {},
               const QString &type = {})
    {
        // Two forms of the same sub-resources: items holds the raw values for the signature,
        // target the percent-encoded ones for the URL.
        QStringList items;
        QStringList target;
        for (const auto &[name, value] : query) {
            items << (value.isEmpty() ? name : name + QLatin1Char('=') + value);
            target << (value.isEmpty() ? name : name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)));
        }
        // The signed resource needs its sub-resources in sorted order, whatever order the caller
        // used; the URL keeps the caller's order.
        std::sort(items.begin(), items.end());
        const QString bucket = upload().bucket();
        // The fixed English locale keeps day and month names the same on every machine. The string
        // is made once, because the Date header must equal the date that was signed.
        const QString date = QLocale(QLocale::English, QLocale::UnitedStates)
                                 .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        const QString resource = QStringLiteral("/%1/%2").arg(bucket, kKey) + (items.isEmpty() ? QString() : QLatin1Char('?') + items.join(QLatin1Char('&')));
        // The lines signed are the method, an empty one where a Content-MD5 would stand, the
        // content type, the date, the security token header and the resource. Changing a part here
        // without changing the header sent for it makes the signature wrong.
        const QString text = QString::fromStdString(method) + QStringLiteral("\n\n") + type + QLatin1Char('\n') + date
                             + QStringLiteral("\nx-oss-security-token:") + m_token + QLatin1Char('\n') + resource;
        const QByteArray signature =
            QMessageAuthenticationCode::hash(text.toUtf8(), m_secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
        const httplib::Headers headers{
            {"Host", QStringLiteral("%1.%2").arg(bucket, upload().endpointHost()).toStdString()},
            {"Date", date.toStdString()},
            {"x-oss-security-token", m_token.toStdString()},
            {"Authorization", QStringLiteral("OSS %1:%2").arg(m_keyId, QString::fromLatin1(signature)).toStdString()}};
        // The connection goes to the local port, while the Host header above names the bucket's
        // own host.
        httplib::SSLClient client("127.0.0.1", upload().objectStorePort());
        client.enable_server_certificate_verification(false);
        // The slashes of the key stay as they are and the rest is encoded, whereas the signed
        // resource above carries the key unencoded.
        const std::string path = "/" + QUrl::toPercentEncoding(kKey, "/").toStdString()
                                 + (target.isEmpty() ? std::string() : "?" + target.join(QLatin1Char('&')).toStdString());
        // GET and DELETE send neither body nor content type, though a type passed in would still
        // be signed, so leave it empty for them. A method other than the three named goes out as
        // POST.
        httplib::Result result = method == "GET"      ? client.Get(path, headers)
                                 : method == "DELETE" ? client.Delete(path, headers)
                                 : method == "PUT"    ? client.Put(path, headers, body.toStdString(), type.toStdString())
                                                      : client.Post(path, headers, body.toStdString(), type.toStdString());
        if (!result)
            return {};
        // The header has the ETag in quotes; they are removed here and added again in the XML that
        // complete builds.
        return {result->status, QByteArray::fromStdString(result->body),
                QString::fromStdString(result->get_header_value("ETag")).remove(QLatin1Char('"'))};
    }

    QString initiate()
    {
        // The empty value makes this sub-resource a bare "?uploads", both signed and sent.
        const Reply reply = send("POST", {{QStringLiteral("uploads"), QString()}});
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("<UploadId>([^<]+)</UploadId>")).match(QString::fromUtf8(reply.body));
        return match.hasMatch() ? match.captured(1) : QString();
    }
    QString putPart(const QString &uploadId, int number)
    {
        const Reply reply = send("PUT", {{QStringLiteral("partNumber"), QString::number(number)}, {QStringLiteral("uploadId"), uploadId}},
                                 partBytes(number), QStringLiteral("application/octet-stream"));
        // An empty string reports a refused part, which callers check before using the ETag.
        return reply.status == 200 ? reply.eTag : QString();
    }
    // The listed parts as number -> ETag; nothing when the store does not know the upload.
    std::optional<QMap<int, QString>> listParts(const QString &uploadId)
    {
        const Reply reply = send("GET", {{QStringLiteral("uploadId"), uploadId}});
        if (reply.status != 200)
            return std::nullopt;
        QMap<int, QString> parts;
        static const QRegularExpression part(QStringLiteral("<PartNumber>(\\d+)</PartNumber>.*?<ETag>\"([^\"]+)\"</ETag>\\s*<Size>(\\d+)</Size>"),
                                             QRegularExpression::DotMatchesEverythingOption);
        for (auto it = part.globalMatch(QString::fromUtf8(reply.body)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // A part listed with a size other than the one sent is left out, so a wrong size shows
            // up in the tests as a missing part number.
            if (m.captured(3).toLongLong() == partBytes(m.captured(1).toInt()).size())
                parts.insert(m.captured(1).toInt(), m.captured(2));
        }
        return parts;
    }
    int complete(const QString &uploadId, const QMap<int, QString> &eTags)
    {
        QString xml = QStringLiteral("<CompleteMultipartUpload>");
        // QMap iterates by ascending key, so the parts are named in number order however they were
        // inserted.
        for (auto it = eTags.cbegin(); it != eTags.cend(); ++it)
            xml += QStringLiteral("<Part><PartNumber>%1</PartNumber><ETag>\"%2\"</ETag></Part>").arg(it.key()).arg(it.value());
        xml += QStringLiteral("</CompleteMultipartUpload>");
        return send("POST", {{QStringLiteral("uploadId"), uploadId}}, xml.toUtf8(), QStringLiteral("application/xml")).status;
    }

private:
    standin::VexoService m_service;
    QString m_keyId;
    QString m_secret;
    QString m_token;
};

// The expected object, joined from part 1 upwards: for three parts 71000 + 72000 + 73000 = 216000
// bytes.
QByteArray objectOf(int parts)
{
    QByteArray bytes;
    for (int number = 1; number <= parts; ++number)
        bytes += partBytes(number);
    return bytes;
}

TEST(StandinObjectStoreRestart, AnOpenUploadAndItsPartsOutliveARestartAndCompleteIntoTheRightObject)
{
    // What happens to the upload between storing its two parts and the stop of the first store.
    enum class Before { Nothing, LoseLastPartFile, Abort, Complete };
    struct Case {
        const char *what;
        Before before;                 // done to the first store before it stops
        std::optional<QList<int>> listedAfter; // nothing: the restarted store does not know the upload
    };
    const QList<Case> cases{
        {"two parts stored", Before::Nothing, QList<int>{1, 2}},
        {"the body file of the second part went away meanwhile", Before::LoseLastPartFile, QList<int>{1}},
        {"the upload was aborted", Before::Abort, std::nullopt},
        {"the upload was completed", Before::Complete, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the inner block, so the folder outlives the first store and is still
        // there for the second; it is removed at the end of each case.
        QTemporaryDir data;
        ASSERT_TRUE(data.isValid());
        QString uploadId;
        QMap<int, QString> sent;
        {
            // The block's end destroys this store, and with it the service, before the second one
            // opens the same folder.
            Store first(data.path());
            ASSERT_TRUE(first.start());
            uploadId = first.initiate();
            ASSERT_FALSE(uploadId.isEmpty());
            for (int number = 1; number <= 2; ++number) {
                sent.insert(number, first.putPart(uploadId, number));
                ASSERT_FALSE(sent.value(number).isEmpty());
            }
            if (c.before == Before::Abort) {
                ASSERT_EQ(first.send("DELETE", {{QStringLiteral("uploadId"), uploadId}}).status, 204);
            }
            if (c.before == Before::Complete) {
                ASSERT_EQ(first.complete(uploadId, sent), 200);
            }
            if (c.before == Before::LoseLastPartFile) {
                // Part files are found by a name that begins with the upload id and the part
                // number. Exactly one must match, or the case would remove the wrong file or none.
                const QStringList files = QDir(data.path() + QStringLiteral("/object-store/parts"))
                                              .entryList({uploadId + QStringLiteral("_2_*")}, QDir::Files);
                ASSERT_EQ(files.size(), 1);
                ASSERT_TRUE(QFile::remove(data.path() + QStringLiteral("/object-store/parts/") + files.first()));
            }
        }

        Store second(data.path());
        ASSERT_TRUE(second.start());
        const std::optional<QMap<int, QString>> listed = second.listParts(uploadId);
        if (!c.listedAfter) {
            EXPECT_FALSE(listed);
            // Being unknown to the listing is not enough: the store must not count the upload as
            // open either.
            EXPECT_EQ(second.upload().openUploads(), 0);
            continue;
        }
        ASSERT_TRUE(listed);
        EXPECT_EQ(listed->keys(), *c.listedAfter);
        // The ETags must be the ones the first store answered with, since a client that kept them
        // will complete the upload with them.
        for (const int number : *c.listedAfter)
            EXPECT_EQ(listed->value(number), sent.value(number)) << "part " << number;
        EXPECT_EQ(second.upload().openUploads(), 1);

        // The parts it lacks, then the completion of all three.
        QMap<int, QString> eTags = *listed;
        // Starts from what is listed: with both parts kept only part 3 is sent, with the second
        // part's file gone parts 2 and 3 are. The completion thus mixes ETags from before and
        // after the restart.
        for (int number = 1; number <= 3; ++number) {
            if (!eTags.contains(number))
                eTags.insert(number, second.putPart(uploadId, number));
        }
        ASSERT_EQ(second.complete(uploadId, eTags), 200);
        // Comparing all the bytes shows that the body of a part stored before the restart is read
        // back, not just its number and ETag.
        EXPECT_EQ(second.upload().objectBytes(second.upload().bucket(), kKey), objectOf(3));
        EXPECT_EQ(second.upload().openUploads(), 0);
    }
}

} // namespace
