// The model's service requests: a track's play address (webapi "/files/music", with
// "/files/download" as the fallback for code 210103) and its music information ("/files/music_info").
//
//   loadPlayURL:    cached? → in flight? → GET /files/music → first present of audio_url, url,
//                   file_url → (code 210103) GET /files/download → file_url
//   loadMusicInfo:  pick code? → in flight? → GET /files/music_info → data (lyric text or object)
#include "media/AFAudioPlayerModel.h"

#include "app/AFDataCenter.h"
#include "model/AFLogRedaction.h"
#include "model/AFLoginCookie.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFCryptoUtility.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcAudioModel, "halvern.media.audio.model")

// The music endpoint refuses the file by permission; the download address may still be given.
constexpr qint64 kFilePermissionCode = 210103;

// Texts handed to the completion when the service supplies none: the first for a body that is not
// a JSON object, the other two when a reply holds neither the wanted data nor a message. The
// second also answers a call without a track.
const QString kParseFailure = QStringLiteral("解析响应失败");
const QString kNoPlayAddress = QStringLiteral("获取播放地址失败");
const QString kNoMusicInfo = QStringLiteral("获取音乐信息失败");

// Only the pick code is encoded here; path and extraQuery are inserted as they are, so callers
// must pass them ready for a URL. The "?" is already used, so extraQuery has to begin with "&":
// pick code "abc" with "&platform=weixin" ends in "?pickcode=abc&platform=weixin".
QString webapiAddress(const QString &path, const QString &pickCode, const QString &extraQuery = QString())
{
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI,
                                   path + QStringLiteral("?pickcode=") + QString::fromLatin1(platform::percentEncode(pickCode))
                                       + extraQuery);
}

// Built anew from the current user at each call, so a request prepared after a change of account
// uses the new user's cookie. An empty result tells callers to leave the header out.
QString cookieHeader()
{
    return AFLoginCookieHeader(AFDataCenter::sharedDataCenter()->currentUser(), AFCookieHeaderForm::LoginCookiePairs);
}

AFNetworkManager::Headers playAddressHeaders()
{
    AFNetworkManager::Headers headers{{QStringLiteral("User-Agent"), AFCryptoUtility::getUserAgent()},
                                      {QStringLiteral("Accept"), QStringLiteral("*/*")}};
    const QString cookie = cookieHeader();
    if (!cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
    return headers;
}

// The reply's top-level object; nullopt for a body that is not a JSON object.
std::optional<QJsonObject> replyObject(const std::optional<QByteArray> &data, QString *parseError = nullptr)
{
    // A missing body is parsed as empty bytes and so fails like any malformed one. Valid JSON of
    // another shape, such as "[]", sets no parser error, which is why the error text needs its own
    // "not an object" case.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (parseError)
            *parseError = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an object");
        return std::nullopt;
    }
    return document.object();
}

// Replies can contain play addresses, so they go through redaction before they reach the log.
QString logText(const QJsonObject &reply)
{
    return AFRedactedDescription(reply.toVariantMap());
}

// Play addresses carry their signature in the query.
QString logAddress(const QString &address)
{
    return AFRedactedLogText(address);
}

} // namespace

void AFAudioPlayerModel::loadPlayURLForAudio(const AFAudioInfoPtr &audio, Completion completion)
{
    loadPlayURL(audio, AddressVariant::General, std::move(completion));
}

// Works on the same loading flag and stored address as the general variant, so an address fetched
// by one call is reused by the other.
void AFAudioPlayerModel::loadListenPlayURLForAudio(const AFAudioInfoPtr &audio, Completion completion)
{
    loadPlayURL(audio, AddressVariant::Listen, std::move(completion));
}

// The outcome is written to the track before the completion reports success, so the completion can
// read the address from it. The reply handlers hold the track pointer and never touch the model
// itself. The completion is called without a check, so it must not be an empty function.
void AFAudioPlayerModel::loadPlayURL(const AFAudioInfoPtr &audio, AddressVariant variant, Completion completion)
{
    if (!audio) {
        completion(false, kNoPlayAddress);
        return;
    }
    if (audio->isLoadingURL()) {
        // Failure without a message means that a load is already under way, as opposed to a
        // failure that has text to show. This second completion is not queued for the pending
        // reply.
        completion(false, std::nullopt);
        return;
    }
    if (!audio->playURL().isEmpty()) {
        completion(true, std::nullopt);
        return;
    }
    const bool listen = variant == AddressVariant::Listen;
    const QString tag = listen ? QStringLiteral("[我听模块]") : QStringLiteral("[音频播放]");
    // Set before the request is sent, because the reply handler clears it; setting it afterwards
    // could leave it on for good if the answer came back at once.
    audio->setIsLoadingURL(true);
    const QString address = webapiAddress(QStringLiteral("/files/music"), audio->pickCode(), QStringLiteral("&platform=weixin"));
    // Made once and captured by the handler, so the fallback request goes out with the same user
    // agent and cookie as the first.
    const AFNetworkManager::Headers headers = playAddressHeaders();
    // The two-argument arg() fills both markers in one pass, so percent escapes in the address are
    // not mistaken for markers.
    qCInfo(lcAudioModel).noquote() << QStringLiteral("🎵 %1 获取音频播放URL: %2").arg(tag, logAddress(address));

    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), headers, std::nullopt,
        [audio, listen, tag, headers, completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            // Cleared before any branch, so a transport error or an unreadable reply does not
            // block a later attempt.
            audio->setIsLoadingURL(false);
            if (error) {
                if (listen)
                    qCWarning(lcAudioModel).noquote() << QStringLiteral("❌ [我听模块] 请求失败: %1").arg(error->localizedDescription);
                completion(false, error->localizedDescription);
                return;
            }
            QString parseError;
            const std::optional<QJsonObject> reply = replyObject(data, &parseError);
            if (!reply) {
                if (listen)
                    qCWarning(lcAudioModel).noquote() << QStringLiteral("❌ [我听模块] 解析响应失败: %1").arg(parseError);
                completion(false, kParseFailure);
                return;
            }
            qCInfo(lcAudioModel).noquote() << QStringLiteral("📦 %1 API响应: %2").arg(tag, logText(*reply));

            // Only the first present key counts: an empty "audio_url" does not let "file_url" in.
            const std::optional<QJsonValue> found = AFReplyValue::firstPresent(
                *reply, {"audio_url", "url", "file_url"});
            // A non-empty string address is enough for success; the reply's "state" is not
            // consulted. A value of another type, or an empty string, goes on to the failure
            // handling below.
            if (found && found->isString() && !found->toString().isEmpty()) {
                const QString playURL = found->toString();
                audio->setPlayURL(playURL);
                // "file_name" sits at the top level of the reply, outside "data", so both variants
                // take it. Without the key the track keeps the name it has.
                if (reply->contains(QLatin1String("file_name")))
                    audio->setFileName(AFReplyValue::stringValue(reply->value(QLatin1String("file_name"))));
                const QJsonValue dataValue = reply->value(QLatin1String("data"));
                if (!listen && dataValue.isObject()) {
                    const QJsonObject info = dataValue.toObject();
                    // Each key is tested on its own, so one that is absent leaves the track's
                    // value alone, while one that is present overwrites it. A duration that cannot
                    // be read as a number becomes 0.
                    if (info.contains(QLatin1String("album")))
                        audio->setAlbum(AFReplyValue::stringValue(info.value(QLatin1String("album"))));
                    if (info.contains(QLatin1String("artist")))
                        audio->setArtist(AFReplyValue::stringValue(info.value(QLatin1String("artist"))));
                    if (info.contains(QLatin1String("duration")))
                        audio->setDuration(AFReplyValue::doubleValue(info.value(QLatin1String("duration"))).value_or(0));
                    if (info.contains(QLatin1String("cover_url")))
                        audio->setCoverImageURL(AFReplyValue::stringValue(info.value(QLatin1String("cover_url"))));
                }
                qCInfo(lcAudioModel).noquote() << QStringLiteral("✅ %1 获取音频播放URL成功: %2").arg(tag, logAddress(playURL));
                completion(true, std::nullopt);
                return;
            }

            // This only adds a log line; the listen variant then goes through the same message and
            // code handling as the general one.
            if (listen && reply->contains(QLatin1String("state"))
                && !AFReplyValue::boolValue(reply->value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter))
                qCWarning(lcAudioModel).noquote() << QStringLiteral("⚠️ [我听模块] API返回state=0，但没有播放URL");
            // The message is the first non-empty text of "error", "msg" and the fixed text. It is
            // settled before the code is examined because the fallback request reports it too.
            QString message = AFReplyValue::stringValue(reply->value(QLatin1String("error")));
            if (message.isEmpty())
                message = AFReplyValue::stringValue(reply->value(QLatin1String("msg")));
            if (message.isEmpty())
                message = kNoPlayAddress;
            const qint64 code = AFReplyValue::integerValue(reply->value(QLatin1String("code")));
            // The service's message is filled in last, so a "%1" inside it cannot be taken for a
            // marker by a later arg().
            qCWarning(lcAudioModel).noquote()
                << QStringLiteral("❌ %1 获取播放URL失败 - 错误码: %2, 消息: %3").arg(tag).arg(code).arg(message);
            if (code != kFilePermissionCode) {
                // Assigned either way, so a later refusal with different wording clears the mark
                // again. Transport errors, unreadable replies and the permission code leave it
                // unchanged.
                audio->setIsForbidden(message.contains(QStringLiteral("违规")));
                completion(false, message);
                return;
            }

            qCInfo(lcAudioModel).noquote() << QStringLiteral("⚠️ %1 文件权限错误，尝试使用备用接口").arg(tag);
            AFNetworkManager::sharedManager()->sendRequest(
                webapiAddress(QStringLiteral("/files/download"), audio->pickCode()), QStringLiteral("GET"), headers,
                std::nullopt,
                [audio, tag, message, completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
                    const std::optional<QJsonObject> reply = error ? std::nullopt : replyObject(data);
                    // A transport error, an unreadable body and a missing "file_url" all end as a
                    // value that is not a string, so the single test below handles them together.
                    // Only the address is taken from this reply; name, album and artist stay as
                    // they were.
                    const QJsonValue fileURL = reply ? reply->value(QLatin1String("file_url")) : QJsonValue();
                    if (!fileURL.isString() || fileURL.toString().isEmpty()) {
                        completion(false, message);
                        return;
                    }
                    audio->setPlayURL(fileURL.toString());
                    qCInfo(lcAudioModel).noquote() << QStringLiteral("✅ %1 使用备用接口获取播放URL成功").arg(tag);
                    completion(true, std::nullopt);
                });
        });
}

// Unlike the play address, the information is not answered from what the track already holds: a
// call that passes the two checks sends a request. Its loading flag is separate from the address
// flag, so both loads can run for one track at the same time. The completion must be callable here
// as well.
void AFAudioPlayerModel::loadMusicInfoForAudio(const AFAudioInfoPtr &audio, Completion completion)
{
    // Only a null pick code stops here; QString treats an empty but non-null string as different,
    // and that one goes on to the request.
    if (!audio || audio->pickCode().isNull()) {
        completion(false, QStringLiteral("缺少pickcode"));
        return;
    }
    if (audio->isLoadingInfo()) {
        completion(false, std::nullopt);
        return;
    }
    audio->setIsLoadingInfo(true);
    AFNetworkManager::Headers headers;
    const QString cookie = cookieHeader();
    if (!cookie.isEmpty())
        headers.insert(QStringLiteral("Cookie"), cookie);
    AFNetworkManager::sharedManager()->sendRequest(
        webapiAddress(QStringLiteral("/files/music_info"), audio->pickCode()), QStringLiteral("GET"), headers, std::nullopt,
        [audio, completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            audio->setIsLoadingInfo(false);
            if (error) {
                completion(false, error->localizedDescription);
                return;
            }
            const std::optional<QJsonObject> reply = replyObject(data);
            if (!reply) {
                completion(false, kParseFailure);
                return;
            }
            qCInfo(lcAudioModel).noquote() << QStringLiteral("📦 [我听模块] API响应: %1").arg(logText(*reply));
            const QJsonValue dataValue = reply->value(QLatin1String("data"));
            if (!dataValue.isObject()) {
                // Without a "data" object the state decides: {"state":true} is a success that
                // changes nothing on the track, while a false state fails with the reply's "error"
                // or, if that is empty, the fixed text.
                if (AFReplyValue::boolValue(reply->value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter)) {
                    completion(true, std::nullopt);
                    return;
                }
                QString message = AFReplyValue::stringValue(reply->value(QLatin1String("error")));
                completion(false, message.isEmpty() ? kNoMusicInfo : message);
                return;
            }
            const QJsonObject info = dataValue.toObject();
            // A key that is absent leaves the field alone, but one that is present overwrites it
            // even with an empty string. Capturing info by reference works because the helper is
            // used only while this handler runs.
            const auto setIfPresent = [&info](const char *key, auto setter) {
                if (info.contains(QLatin1String(key)))
                    setter(AFReplyValue::stringValue(info.value(QLatin1String(key))));
            };
            setIfPresent("artist", [&](const QString &v) { audio->setArtist(v); });
            setIfPresent("album", [&](const QString &v) { audio->setAlbum(v); });
            setIfPresent("title", [&](const QString &v) { audio->setTitle(v); });
            setIfPresent("album_pic", [&](const QString &v) { audio->setCoverImageURL(v); });
            if (info.contains(QLatin1String("lyric"))) {
                // The lyrics come in two shapes: "lyric":"[00:01]a" and
                // "lyric":{"lyric":"[00:01]a"} both store the text "[00:01]a", which is then
                // parsed into one line at 1 second.
                const QJsonValue lyric = info.value(QLatin1String("lyric"));
                if (lyric.isString())
                    audio->setLyricText(lyric.toString());
                else if (lyric.isObject() && lyric.toObject().contains(QLatin1String("lyric")))
                    audio->setLyricText(AFReplyValue::stringValue(lyric.toObject().value(QLatin1String("lyric"))));
                if (!audio->lyricText().isEmpty())
                    audio->setLyricLines(parseLyricText(audio->lyricText()));
            }
            completion(true, std::nullopt);
        });
}
