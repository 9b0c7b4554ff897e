// The user's listen lists: proapi "/ios/1.0/music/musiclistnew", the reply's data.data.category
// (always special) then data.data.list.
#include "media/AFAudioPlayerManager.h"

#include "app/AFDataCenter.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "model/AFUserInfo.h"
#include "net/AFNetworkManager.h"
#include "platform/percent_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// An empty list and nullopt mean different things: nullopt comes with error set, while a readable
// reply without playlists gives an empty list and clears error. The lists come out in reply order,
// so one "category" entry and two "list" entries give three playlists, with only the first marked
// special here.
std::optional<QList<AFMusicPlaylistPtr>> AFAudioPlayerManager::playlistsFromReply(const QByteArray &body,
                                                                                   platform::OptionalError &error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // object() on a failed or non-object document gives an empty object, so the look-ups below
    // still work when parsing has failed.
    const QJsonObject reply = document.object();
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || !AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter)) {
        QString message = AFReplyValue::stringValue(reply.value(QLatin1String("error")));
        if (message.isEmpty())
            message = QStringLiteral("获取听单列表失败");
        error = platform::Error(AFAudioPlayerManagerErrorDomain, AFAudioPlayerManagerErrorListReply, message);
        return std::nullopt;
    }
    // toObject() turns a missing or wrongly typed level into an empty object, so a reply without
    // the inner "data" counts as success with no lists.
    const QJsonObject inner = reply.value(QLatin1String("data")).toObject().value(QLatin1String("data")).toObject();
    QList<AFMusicPlaylistPtr> playlists;
    for (const QJsonValue &entry : inner.value(QLatin1String("category")).toArray()) {
        auto playlist = std::make_shared<AFMusicPlaylist>(entry.toObject());
        playlist->setIsSpecial(true);
        playlists << playlist;
    }
    for (const QJsonValue &entry : inner.value(QLatin1String("list")).toArray())
        playlists << std::make_shared<AFMusicPlaylist>(entry.toObject());
    error.reset();
    return playlists;
}

void AFAudioPlayerManager::fetchMusicPlaylistsWithCompletion(PlaylistsCompletion completion)
{
    const std::shared_ptr<AFUserInfo> user = AFDataCenter::sharedDataCenter()->currentUser();
    const QString userID = user ? user->userIDString() : QString();
    // A missing user and a user with an empty ID end the same way: no request goes out, and the
    // completion runs before this method returns.
    if (userID.isEmpty()) {
        if (completion)
            completion(std::nullopt, platform::Error(AFAudioPlayerManagerErrorDomain, AFAudioPlayerManagerErrorNotSignedIn,
                                                     QStringLiteral("用户未登录")));
        return;
    }
    // The ID is percent-encoded so that a character such as "&" in it cannot end the user_id value
    // early.
    const QString address = AFServiceHosts::address(
        AFServiceHosts::Role::ProAPI, QStringLiteral("/ios/1.0/music/musiclistnew?user_id=%1&hidden=0")
                                          .arg(QString::fromLatin1(platform::percentEncode(userID))));
    AFNetworkManager::sharedManager()->sendRequest(
        address, QStringLiteral("GET"), {}, std::nullopt,
        [completion](const std::optional<QByteArray> &data, const platform::OptionalError &error) {
            if (!completion)
                return;
            if (error) {
                completion(std::nullopt, error);
                return;
            }
            platform::OptionalError replyError;
            // A missing body is passed on as empty bytes, which are not valid JSON, so the caller
            // gets the list-reply error.
            const auto playlists = playlistsFromReply(data.value_or(QByteArray()), replyError);
            completion(playlists, replyError);
        });
}
