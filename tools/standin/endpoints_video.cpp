/*
 * Writes the play data for a drive's videos and serves their HLS playlists and segments. Tests
 * change per-file settings through VideoStandin; a play data request reads those settings and
 * builds JSON whose addresses can lead back to the HLS route installed here. The state is made on
 * first use and kept in the service's values, where the setters and the route share it, so a
 * change shows in the next request. For a share, the token written into the play data is the one
 * the HLS route later asks for.
 */
#include "tools/standin/endpoints_video.h"

#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QUrl>

#include <mutex>

namespace standin {

namespace {

constexpr const char kVideoKey[] = "standin.video";

// Holds the settings by file identifier. A file without a record reads as a default File, and
// every access to m_files takes m_mutex because the setters and the request handlers may run on
// different threads.
class VideoState final : public VideoStandin {
public:
    explicit VideoState(VexoService &service) : m_service(&service) {}

    // Like the other setters, makes the file's record on first use with defaults in its other
    // fields, so the setters can be called in any order. The identifier is not checked against the
    // drive.
    void setPlayForm(const QString &fileID, VideoPlayForm form) override
    {
        std::lock_guard lock(m_mutex);
        m_files[fileID].form = form;
    }
    void setDefinitions(const QString &fileID, const QList<QPair<qint64, QString>> &definitions) override
    {
        std::lock_guard lock(m_mutex);
        m_files[fileID].definitions = definitions;
    }
    void setUserDefinition(const QString &fileID, qint64 code) override
    {
        std::lock_guard lock(m_mutex);
        m_files[fileID].userDefinition = code;
    }
    void setHLSFolder(const QString &fileID, const QString &folder) override
    {
        std::lock_guard lock(m_mutex);
        m_files[fileID].hlsFolder = folder;
    }
    void setStreamAddress(const QString &fileID, const QString &address) override
    {
        std::lock_guard lock(m_mutex);
        m_files[fileID].address = address;
    }
    // With characters that only a strictly escaped query brings through unchanged.
    QString shareToken(const QString &shareID) const override { return QStringLiteral("tk-") + shareID + QStringLiteral("+/="); }

    QByteArray playDataText(const RemoteEntry &entry, const QString &shareID) const override;
    QByteArray memberPlayDataText(const RemoteEntry &entry, const QString &shareID) const override;

    // Returns a copy, empty when the file has no record or no folder; the HLS route answers 404
    // for both.
    QString hlsFolder(const QString &fileID) const
    {
        std::lock_guard lock(m_mutex);
        return m_files.value(fileID).hlsFolder;
    }

private:
    struct File {
        VideoPlayForm form = VideoPlayForm::DefinitionList;
        QList<QPair<qint64, QString>> definitions{{3, QStringLiteral("标清")}};
        std::optional<qint64> userDefinition;
        QString hlsFolder;
        QString address;
    };

    // Whose drive a file is in: the user's own, or a family member's (through a share).
    enum class Drive { Own, Member };

    QByteArray text(const RemoteEntry &entry, const File &file, const QString &shareID, Drive drive) const;

    QString addressFor(const RemoteEntry &entry, const File &file, qint64 code, const QString &shareID, Drive drive) const
    {
        if (drive == Drive::Member)
            return DownloadHost::of(*m_service)->sharedAddressOf(shareID, entry.id) + QStringLiteral("&def=%1").arg(code);
        // The set address goes out unchanged, without a "def", so every definition of the file
        // gets the same one.
        if (!file.address.isEmpty())
            return file.address;
        const QString base = m_service->baseUrl(QStringLiteral("download")).toString();
        if (!file.hlsFolder.isEmpty()) {
            if (!shareID.isEmpty())
                return QStringLiteral("%1/hls/s/%2/%3/index.m3u8").arg(base, shareID, entry.id);
            return QStringLiteral("%1/hls/%2/index.m3u8?def=%3").arg(base, entry.id).arg(code);
        }
        // The "&" relies on the download host's address already having a query.
        return DownloadHost::of(*m_service)->addressOf(entry.id) + QStringLiteral("&def=%1").arg(code);
    }

    VexoService *m_service;
    mutable std::mutex m_mutex;
    QMap<QString, File> m_files;
};

QByteArray VideoState::playDataText(const RemoteEntry &entry, const QString &shareID) const
{
    // Works on a copy so that the lock is released before the download host is called and the JSON
    // is built; a setter running meanwhile affects only later requests.
    File file;
    {
        std::lock_guard lock(m_mutex);
        file = m_files.value(entry.id);
    }
    // A user's own video is served to that user's login only.
    if (shareID.isEmpty() && file.address.isEmpty())
        DownloadHost::of(*m_service)->requireLoginCookie(entry.id);
    return text(entry, file, shareID, Drive::Own);
}

// Passes a default File rather than the stored one, because m_files is keyed by identifier alone
// and would mix up two drives that use the same identifier.
QByteArray VideoState::memberPlayDataText(const RemoteEntry &entry, const QString &shareID) const
{
    return text(entry, File(), shareID, Drive::Member);
}

QByteArray VideoState::text(const RemoteEntry &entry, const File &file, const QString &shareID, Drive drive) const
{
    QJsonArray list;
    for (const auto &[code, title] : file.definitions)
        list.append(QJsonObject{{QStringLiteral("url"), addressFor(entry, file, code, shareID, drive)},
                                {QStringLiteral("definition"), code},
                                {QStringLiteral("title"), title}});
    // With an empty definition list, value(0) gives a default pair, so the single address is still
    // built, with code 0, while the list stays empty.
    const QString first = addressFor(entry, file, file.definitions.value(0).first, shareID, drive);
    QJsonObject play{{QStringLiteral("file_id"), entry.id}};
    if (file.userDefinition)
        play.insert(QStringLiteral("user_def"), *file.userDefinition);
    switch (file.form) {
    case VideoPlayForm::DefinitionList:
        play.insert(QStringLiteral("video_url"), list);
        break;
    case VideoPlayForm::DownloadURL:
        play.insert(QStringLiteral("download_url"), QJsonArray{first});
        play.insert(QStringLiteral("video_url"), list);
        break;
    case VideoPlayForm::VideoURLText:
        play.insert(QStringLiteral("video_url"), first);
        break;
    case VideoPlayForm::DownURL:
        play.insert(QStringLiteral("video_url"), QJsonArray{QJsonObject{{QStringLiteral("url"), first}}});
        play.insert(QStringLiteral("down_url"), list);
        break;
    // Returns at once, so neither the file identifier nor a share's token reaches this reply.
    case VideoPlayForm::NotJSON:
        return QByteArrayLiteral("<html>not play data</html>");
    case VideoPlayForm::NoAddress:
        // One object without a "url" and one bare number: a reader has to pass over both kinds of
        // unusable element.
        play.insert(QStringLiteral("video_url"), QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("标清")}}, 7});
        break;
    case VideoPlayForm::FileScheme:
        play.insert(QStringLiteral("video_url"), QStringLiteral("file:///etc/passwd"));
        break;
    }
    if (!shareID.isEmpty()) {
        play.insert(QStringLiteral("state"), true);
        play.insert(QStringLiteral("token"), shareToken(shareID));
        play.insert(QStringLiteral("token_time"), kTokenTime);
    }
    return QJsonDocument(play).toJson(QJsonDocument::Compact);
}

// The service's lock is held over both the check and the creation, so simultaneous first callers
// get the same object.
std::shared_ptr<VideoState> videoState(VexoService &service)
{
    ServiceState &state = service.state();
    std::lock_guard<std::mutex> lock(state.mutex);
    QVariant &slot = state.values[QString::fromLatin1(kVideoKey)];
    // A missing key shows up here as an invalid QVariant, because operator[] has just inserted it;
    // a stored null pointer is replaced as well.
    if (!slot.canConvert<std::shared_ptr<VideoState>>() || !slot.value<std::shared_ptr<VideoState>>())
        slot = QVariant::fromValue(std::make_shared<VideoState>(service));
    return slot.value<std::shared_ptr<VideoState>>();
}

std::string contentTypeOf(const QString &name)
{
    if (name.endsWith(QLatin1String(".m3u8")))
        return "application/vnd.apple.mpegurl";
    if (name.endsWith(QLatin1String(".ts")))
        return "video/mp2t";
    return "application/octet-stream";
}

void plainReply(httplib::Response &response, int status)
{
    response.status = status;
    response.set_content(std::to_string(status), "text/plain");
}

// A playlist with every segment line carrying the share's token on.
QByteArray withTokenOnSegments(const QByteArray &playlist, const QString &query)
{
    QList<QByteArray> lines = playlist.split('\n');
    for (QByteArray &line : lines) {
        // Trimming drops the "\r" of a CRLF playlist, which would otherwise stand between the name
        // and the query: "seg0.ts\r" becomes "seg0.ts?token=...". Blank lines and "#" tags stay as
        // they are. A segment line is expected to have no query of its own.
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith('#'))
            line = trimmed + '?' + query.toUtf8();
    }
    return lines.join('\n');
}

} // namespace

VideoStandin &videoStandin(VexoService &service)
{
    // The reference outlives the temporary pointer because the service's values hold another one.
    return *videoState(service);
}

void installVideoEndpoints(VexoService &service)
{
    // The handler keeps only weak pointers, so the route does not prolong the life of the state or
    // the tree; once either is gone it answers 503.
    std::weak_ptr<VideoState> weak = videoState(service);
    std::weak_ptr<RemoteTree> weakTree = RemoteTree::of(service);
    VexoService *owner = &service;
    // "/hls/<id>/<name>" (own) and "/hls/s/<share>/<id>/<name>" (shared).
    service.route(QStringLiteral("download"), QStringLiteral("GET"),
                  QStringLiteral("/hls/(?:s/([0-9A-Za-z_-]+)/)?([0-9A-Za-z]+)/([0-9A-Za-z_.-]+)"),
                  [weak, weakTree, owner](const httplib::Request &request, httplib::Response &response) {
        const auto state = weak.lock();
        const auto tree = weakTree.lock();
        if (!state || !tree) {
            plainReply(response, 503);
            return;
        }
        // The share group is optional and comes out empty for an own file.
        // "/hls/s/sh1/77/index.m3u8" gives "sh1", "77" and "index.m3u8"; "/hls/77/index.m3u8"
        // gives "", "77" and "index.m3u8".
        const QString shareID = QString::fromStdString(request.matches[1].str());
        const QString id = QString::fromStdString(request.matches[2].str());
        const QString name = QString::fromStdString(request.matches[3].str());
        const auto entry = tree->entry(id);
        const QString folder = state->hlsFolder(id);
        // The route's pattern lets no slash into the name, and this check turns away "..", so the
        // path built below names an entry directly in the folder.
        if (!entry || folder.isEmpty() || name.startsWith(QLatin1Char('.'))) {
            plainReply(response, 404);
            return;
        }
        QString query;
        if (shareID.isEmpty()) {
            if (!authStandin(*owner).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")))) {
                plainReply(response, 403);
                return;
            }
        } else {
            // httplib has already decoded the value. A "+" sent unescaped arrives as a space and
            // fails the comparison; share sh1 needs "tk-sh1%2B%2F%3D".
            const QString token = QString::fromStdString(request.get_param_value("token"));
            if (token != state->shareToken(shareID)) {
                plainReply(response, 403);
                return;
            }
            // The decoded values are escaped again for the segment lines. Both go into one arg()
            // call because the escaped token contains "%2B", whose "%2" a second chained arg()
            // would take for a placeholder. The token time is only passed on, not checked.
            query = QStringLiteral("token=%1&token_time=%2")
                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(token)),
                             QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(request.get_param_value("token_time")))));
        }
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::ReadOnly)) {
            plainReply(response, 404);
            return;
        }
        QByteArray body = file.readAll();
        // Segments pass through this same handler and need the token too, which is why a share's
        // playlist has to hand it on. For own files the query is empty and the playlist goes out
        // as stored.
        if (name.endsWith(QLatin1String(".m3u8")) && !query.isEmpty())
            body = withTokenOnSegments(body, query);
        response.status = 200;
        response.set_content(body.toStdString(), contentTypeOf(name));
    });
}

} // namespace standin
