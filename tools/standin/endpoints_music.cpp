// The music endpoints of the stand-in service (see endpoints_music.h).
#include "tools/standin/endpoints_music.h"

#include "tools/standin/download_host.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <httplib.h>

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <mutex>
#include <variant>

// Registers the pointer type for QVariant; must stay outside the namespace, since it specializes a
// Qt template.
Q_DECLARE_METATYPE(std::shared_ptr<standin::MusicStandin>)

namespace standin {

namespace {

const QString kMusicStateKey = QStringLiteral("music");
constexpr qint64 kMusicNotSignedIn = 990001;
constexpr qint64 kNoSuchFile = 50003;
constexpr qint64 kNotAudio = 50028;
constexpr qint64 kViolation = 210104;
constexpr qint64 kNotYourLists = 990002;
// Lower case without the dot, because audioFile compares them with a lower-cased suffix. The name
// alone decides; the content is not looked at.
const QStringList kAudioExtensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("wav"),
                                   QStringLiteral("flac"), QStringLiteral("ogg"), QStringLiteral("ape"), QStringLiteral("wma")};

QJsonObject musicFailure(const QString &error, qint64 code)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("code"), code}, {QStringLiteral("error"), error}};
}

// Stores what tests set about tracks and listen lists, and answers three routes by joining it with
// the tree's entries. The two track routes share audioFile, which checks session and file, so they
// refuse alike; the list route checks the user itself.
class MusicImpl final : public MusicStandin {
public:
    // Track data belongs to the file identifier, not to a user, and a second call for the same
    // file replaces the first. The file need not exist in the tree yet.
    void setTrackInfo(const QString &fileID, const MusicTrackInfo &info) override
    {
        std::lock_guard lock(m_mutex);
        m_tracks.insert(fileID, info);
    }

    void addListenList(const QString &userID, const ListenList &list) override
    {
        std::lock_guard lock(m_mutex);
        m_lists[userID].append(list);
    }

    void install(VexoService &service)
    {
        // Held weakly so that the route does not prolong the host's life; the handler locks it and
        // so keeps it alive while the reply is built.
        std::weak_ptr<DownloadHost> weakHost = DownloadHost::of(service);
        // routeOnTree hands over the user as an optional, so a request without a session reaches
        // the handlers and the refusal is theirs to make.
        files::routeOnTree(service, QStringLiteral("webapi"), QStringLiteral("GET"), QStringLiteral("/files/music"),
                           [this, weakHost](RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user,
                                            httplib::Response &response) {
                               const auto host = weakHost.lock();
                               if (!host)
                                   return;
                               files::reply(params, response, musicReply(tree, *host, params, user));
                           });
        files::routeOnTree(service, QStringLiteral("webapi"), QStringLiteral("GET"), QStringLiteral("/files/music_info"),
                           [this](RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user,
                                  httplib::Response &response) {
                               files::reply(params, response, musicInfoReply(tree, params, user));
                           });
        files::routeOnTree(service, QStringLiteral("proapi"), QStringLiteral("GET"),
                           QStringLiteral("/ios/1.0/music/musiclistnew"),
                           [this](RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user,
                                  httplib::Response &response) {
                               files::reply(params, response, listsReply(tree, params, user));
                           });
    }

private:
    // The audio file a request names, or the refusal to answer.
    static std::variant<RemoteEntry, QJsonObject> audioFile(RemoteTree &tree, const files::Params &params,
                                                            const std::optional<AuthUser> &user)
    {
        // The checks run from general to specific, and the first to fail names the code: no
        // session 990001, then an unknown, recycled or folder pick code 50003, then a suffix
        // outside the list 50028. So "clip.mp4" is refused with 50028, while "Song.FLAC" passes.
        if (!user)
            return musicFailure(QStringLiteral("未登录"), kMusicNotSignedIn);
        const auto entry = tree.entryByPickCode(params.value(QStringLiteral("pickcode")));
        if (!entry || entry->isDirectory || entry->recycled)
            return musicFailure(QStringLiteral("文件不存在"), kNoSuchFile);
        if (!kAudioExtensions.contains(QFileInfo(entry->name).suffix().toLower()))
            return musicFailure(QStringLiteral("不支持的音频格式"), kNotAudio);
        return *entry;
    }

    // A file without stored data gives a default-made MusicTrackInfo, not an error, so a track can
    // be played before a test describes it.
    MusicTrackInfo trackInfo(const QString &fileID) const
    {
        std::lock_guard lock(m_mutex);
        return m_tracks.value(fileID);
    }

    QJsonObject musicReply(RemoteTree &tree, DownloadHost &host, const files::Params &params,
                           const std::optional<AuthUser> &user) const
    {
        const auto file = audioFile(tree, params, user);
        if (const auto *refusal = std::get_if<QJsonObject>(&file))
            return *refusal;
        // A reference into the variant, so file must stay in scope until the reply is built.
        const RemoteEntry &entry = std::get<RemoteEntry>(file);
        // Checked here and not in audioFile, so musicInfoReply still describes a file whose
        // playing is refused.
        if (entry.violation)
            return musicFailure(QStringLiteral("该文件涉嫌违规，无法播放"), kViolation);
        const MusicTrackInfo info = trackInfo(entry.id);
        // The address and file name sit at the top level, the track data under "data".
        return {{QStringLiteral("state"), true},
                {QStringLiteral("audio_url"), host.addressOf(entry.id)},
                {QStringLiteral("file_name"), entry.name},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("album"), info.album},
                                                     {QStringLiteral("artist"), info.artist},
                                                     {QStringLiteral("duration"), info.duration},
                                                     {QStringLiteral("cover_url"), info.cover}}}};
    }

    QJsonObject musicInfoReply(RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user) const
    {
        const auto file = audioFile(tree, params, user);
        if (const auto *refusal = std::get_if<QJsonObject>(&file))
            return *refusal;
        const RemoteEntry &entry = std::get<RemoteEntry>(file);
        const MusicTrackInfo info = trackInfo(entry.id);
        // The lyric goes out either as plain text or wrapped as {"lyric": text}, chosen per track,
        // so a test can present both shapes to a client.
        const QJsonValue lyric = info.lyricAsObject ? QJsonValue(QJsonObject{{QStringLiteral("lyric"), info.lyric}})
                                                    : QJsonValue(info.lyric);
        // Without a stored title the file name serves, cut at the last dot: "01.Intro.mp3" gives
        // "01.Intro".
        return {{QStringLiteral("state"), true},
                {QStringLiteral("data"), QJsonObject{{QStringLiteral("title"), info.title.isEmpty() ? QFileInfo(entry.name).completeBaseName() : info.title},
                                                     {QStringLiteral("artist"), info.artist},
                                                     {QStringLiteral("album"), info.album},
                                                     {QStringLiteral("album_pic"), info.cover},
                                                     {QStringLiteral("lyric"), lyric}}}};
    }

    QJsonObject listsReply(RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user) const
    {
        if (!user)
            return musicFailure(QStringLiteral("未登录"), kMusicNotSignedIn);
        const QString userID = params.value(QStringLiteral("user_id"));
        // The request names its user as well as carrying a session, and the two must agree; asking
        // for another user's lists is refused before the store is read.
        if (userID != user->userID)
            return musicFailure(QStringLiteral("无权查看该用户的听单"), kNotYourLists);
        QList<ListenList> lists;
        {
            // The inner block frees the mutex before the tree is queried, so the two are not held
            // together.
            std::lock_guard lock(m_mutex);
            lists = m_lists.value(userID);
        }
        QJsonArray category;
        QJsonArray list;
        for (const ListenList &l : lists) {
            // Counts the entries that still exist and are not recycled, so the number follows the
            // tree: three identifiers with one recycled give "2", sent as text.
            qint64 live = 0;
            for (const QString &id : l.fileIDs) {
                const auto entry = tree.entry(id);
                if (entry && !entry->recycled)
                    ++live;
            }
            QJsonObject o{{QStringLiteral("topic_id"), l.topicID},
                          {QStringLiteral("user_id"), userID},
                          {QStringLiteral("topic_name"), l.name},
                          {QStringLiteral("pic"), l.pic},
                          {QStringLiteral("music_count"), QString::number(live)}};
            // An undefined topicSort leaves the key out; any other JSON value, null included, goes
            // out as stored.
            if (!l.topicSort.isUndefined())
                o.insert(QStringLiteral("topic_sort"), l.topicSort);
            (l.category ? category : list).append(o);
        }
        // The two arrays split the lists by their category flag, with the order of adding kept
        // inside each. They sit under "data" twice, one object within the other.
        return {{QStringLiteral("state"), true},
                {QStringLiteral("data"),
                 QJsonObject{{QStringLiteral("data"),
                              QJsonObject{{QStringLiteral("category"), category}, {QStringLiteral("list"), list}}}}}};
    }

    mutable std::mutex m_mutex;
    // Keyed by file identifier; the lists below are keyed by user identifier.
    QHash<QString, MusicTrackInfo> m_tracks;
    QHash<QString, QList<ListenList>> m_lists;
};

} // namespace

void installMusicEndpoints(VexoService &service)
{
    auto music = std::make_shared<MusicImpl>();
    music->install(service);
    std::lock_guard lock(service.state().mutex);
    // Converted to the interface pointer first, since musicStandin reads back exactly that type.
    // The state then owns the object the route handlers point to.
    service.state().values[kMusicStateKey] = QVariant::fromValue(std::shared_ptr<MusicStandin>(music));
}

// Call after installMusicEndpoints. The lock covers the lookup; later calls on the result rely on
// the store's own mutex.
MusicStandin &musicStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kMusicStateKey).value<std::shared_ptr<MusicStandin>>();
}

} // namespace standin
