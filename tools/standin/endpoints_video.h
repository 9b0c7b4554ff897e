#pragma once

// The stand-in service's video side: the play data of the drive's videos and the streams it
// points at, both on the download host.
//
//   POST proapi /os_mac/video/play   (own road)    data: the play data, M-encoded
//   GET  webapi /files/video         (shared road) the play data itself, with "state", "token" and
//                                                  "token_time" (the share's); a member's file
//                                                  through a family share is played from that
//                                                  member's drive
//   GET  download /file/<id>         MP4 by Range (DownloadHost, with its faults); own videos
//                                    want a live login cookie
//   GET  download /file/s/<share>/<id>   a member's file through the family share that holds it
//   GET  download /hls/<id>/<name>   an HLS stream of the file: the playlist and its segments;
//                                    own videos want the login cookie
//   GET  download /hls/s/<share>/<id>/<name>   the same for a share: the playlist wants
//                                    token=<the share's token>, and its segment lines carry it on
//
// The play data is written in the form a test sets (every form the client reads, and broken ones);
// its addresses are the file's stream, one per definition ("&def=<code>"), or a foreign address.

#include <QList>
#include <QPair>
#include <QString>

namespace standin {

class VexoService;
struct RemoteEntry;

enum class VideoPlayForm {
    DefinitionList, // "video_url": [{url, definition, title}, ...]
    DownloadURL,    // "download_url": [address]
    VideoURLText,   // "video_url": "address"
    DownURL,        // "down_url": [{url, definition}, ...] and an unusable "video_url"
    NotJSON,        // text that is not JSON
    NoAddress,      // no usable address anywhere
    FileScheme,     // "video_url": "file:///etc/passwd"
};

class VideoStandin {
public:
    virtual ~VideoStandin() = default;
    virtual void setPlayForm(const QString &fileID, VideoPlayForm form) = 0;
    // The definitions the play data lists (code, title); default: 3 "标清".
    virtual void setDefinitions(const QString &fileID, const QList<QPair<qint64, QString>> &definitions) = 0;
    virtual void setUserDefinition(const QString &fileID, qint64 code) = 0;
    // The file streams as HLS from this folder (index.m3u8 and the files it names).
    virtual void setHLSFolder(const QString &fileID, const QString &folder) = 0;
    // Every address of the file's play data is this one (a foreign host); empty: the stand-in's.
    virtual void setStreamAddress(const QString &fileID, const QString &address) = 0;
    // The token a share's play data carries ("tk-<share>+/="), and its time.
    virtual QString shareToken(const QString &shareID) const = 0;
    static constexpr qint64 kTokenTime = 1700000000;

    // The play data text of a file (the shared road when `shareID` is set).
    virtual QByteArray playDataText(const RemoteEntry &entry, const QString &shareID) const = 0;
    // The play data text of a file of a family member's drive, through the share `shareID` that
    // holds it: the default form, its address that of the member's file on the download host
    // (what is set above for a file of the same identifier in the user's drive is not its own).
    virtual QByteArray memberPlayDataText(const RemoteEntry &entry, const QString &shareID) const = 0;
};

// The video side of `service` (made when its endpoints are installed).
VideoStandin &videoStandin(VexoService &service);

} // namespace standin
