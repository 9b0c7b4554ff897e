#pragma once

// The stand-in service's music side, over the audio files of the drive (extensions mp3, m4a, aac,
// wav, flac, ogg, ape, wma), for a live login session:
//
//   GET webapi /files/music       pickcode, platform → audio_url (the download host's address of
//                                 the file's bytes), file_name, data {album, artist, duration,
//                                 cover_url}; state false with "code" and "error" for a file that
//                                 is missing, not audio, or under a violation ("违规")
//   GET webapi /files/music_info  pickcode → data {title, artist, album, album_pic, lyric}; lyric as
//                                 text, or as {"lyric": text} when the track says so
//   GET proapi /ios/1.0/music/musiclistnew  user_id, hidden → data.data.category and data.data.list:
//                                 the listen lists of that user (who must be the session's user),
//                                 music_count the number of live tracks as text
//
// Scripted replies by path (RemoteTree::script) come first: a test makes any of them answer code
// 210103, a "违规" message, an empty address, something that is not JSON, or late.

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>

namespace standin {

class VexoService;

// What the service knows of one audio file besides the drive's entry.
struct MusicTrackInfo {
    QString title;
    QString artist;
    QString album;
    QString cover;
    QString lyric;
    bool lyricAsObject = false; // music_info sends {"lyric": {"lyric": text}}
    double duration = 0;        // seconds
};

// One listen list of a user.
struct ListenList {
    QJsonValue topicID;                            // as sent: a number or a text
    QString name;
    QJsonValue topicSort = QJsonValue::Undefined; // absent when undefined
    QString pic;
    QStringList fileIDs;                          // the tracks
    bool category = false;                        // one of the service's own lists ("category")
};

class MusicStandin {
public:
    virtual ~MusicStandin() = default;
    virtual void setTrackInfo(const QString &fileID, const MusicTrackInfo &info) = 0;
    virtual void addListenList(const QString &userID, const ListenList &list) = 0;
};

// The music side of `service` (made when its endpoints are installed).
MusicStandin &musicStandin(VexoService &service);

} // namespace standin
