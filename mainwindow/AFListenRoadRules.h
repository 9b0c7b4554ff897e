#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the listen road decides without the window: the audio extension lists, the listen item's
// identifier, the file list of a listen-list reply, which entry of it is the one to play, and
// the entries of a collection listing that play.
namespace AFListenRoadRules {

// The eight extensions of an audio file (mp3, m4a, aac, flac, wav, ogg, wma, ape), compared
// exactly; callers pass lower-case extensions.
bool isAudioFile(const QString &extension);
// The ten extensions a listen list's entry is taken as audio by (the eight, "opus" and "aiff").
bool isListenAudioExtension(const QString &extension);
// The lower-case extension of a file name ("" without one).
QString lowerExtension(const QString &name);

// The item's "id" as text: a number's decimal digits, a text as it is, empty when absent.
QString idText(const QVariantMap &item);

// A listen-list reply ("/multimedia/listen"): unreadable (not JSON, not an object, "state" not
// true), empty (no list, or an empty one) or its file list: of an object "data" the first of
// "files_data", "filesData" and "files" that it holds, else "data" itself when it is an array.
struct ListReply {
    enum class Status { Unreadable, Empty, List } status = Status::Unreadable;
    QJsonArray files;
};
ListReply readListReply(const QByteArray &body);
// The file list of a reply's "data" as above; nullopt when it holds none.
std::optional<QJsonArray> fileListOfData(const QJsonValue &data);

// How one entry of a listen list reads: a folder ("file_type"/"fileType" 0, an "fc" key, or
// "class"/"file_class" "0"), audio (class "3", one of the ten extensions, or an "ico" that is
// one), or something else. A numeric class counts by its decimal text.
enum class EntryKind { Folder, AudioByClass, AudioByExtension, AudioByIcon, Other };
EntryKind classifyListenEntry(const QJsonObject &entry);
inline bool isAudio(EntryKind kind)
{
    return kind == EntryKind::AudioByClass || kind == EntryKind::AudioByExtension || kind == EntryKind::AudioByIcon;
}
// The index of the first audio entry; -1 when there is none.
qsizetype firstAudioEntry(const QJsonArray &files);

// The entry's name: "file_name", else "fileName", else "n", else `fallback`.
QString entryName(const QJsonObject &entry, const QString &fallback = {});

// The track to play of a listen list's audio entry: pick code ("pick_code", "pickCode", "pc"),
// name (as entryName, else the item's title) and file identifier ("file_id", "fileId", "fid").
struct ListenTrack {
    QString pickCode;
    QString fileName;
    QString fileID;
};
ListenTrack trackOfEntry(const QJsonObject &entry, const QString &title);

// A collection listing ("/multimedia/files"): its "data" array; nullopt when the reply is not
// JSON or its "state" is not true, and an empty array when "data" is missing, no array or empty.
std::optional<QJsonArray> readCollectionFiles(const QByteArray &body);
// Whether the first entry of a collection listing is audio: class "3", the name's ("n", else
// "file_name") extension one of the eight, or its type ("ico", else "file_type") one of them.
bool isCollectionAudioEntry(const QJsonObject &entry);
// Its name ("n", else "file_name", else empty) and pick code ("pc", else "pick_code").
QString collectionEntryName(const QJsonObject &entry);
QString collectionEntryPickCode(const QJsonObject &entry);

} // namespace AFListenRoadRules
