#pragma once

// The listen detail page's plain parts: its three requests in turn, the reading of a file list and
// which files are audio.
//
//   1 /multimedia/listen ─ error, bad JSON: stop ─ state true: read ─ else → 2
//   2 /multimedia/listen_detail ─ state true: read ─ error, bad JSON, else → 3
//   3 /multimedia/files ─ state true: read ─ else stop
// A list read (even an empty one) ends the chain.

#include "media/AFAudioInfo.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace AFListenDetailRules {

enum class Step { Listen = 1, ListenDetail = 2, MultimediaFiles = 3 };

// The step's request address on the webapi host for the list `listID` (strictly escaped).
QString address(Step step, const QString &listID);
// The source name a step's file list is read as: "multimedia_listen", "listen_detail", "multimedia_files".
QString sourceName(Step step);

enum class ReplyKind { TransportError, NotJSON, StateTrue, StateNotTrue };
// A reply body's kind (for a reply that came without a transport error); `object` gets the parsed
// reply when it is a JSON object.
ReplyKind classify(const QByteArray &body, QJsonObject *object);

enum class Action { Read, Next, Stop };
Action actionAfter(Step step, ReplyKind kind);

// The list identifier of a listen item: its id as text (a number gives its decimal digits); empty
// when the item has none.
QString listIdentifier(const QVariantMap &item);

// The file entries of a reply: for "multimedia_files" the reply's data itself, for the other
// sources the first present of files_data, filesData, files inside data. nullopt unless it is a
// non-empty array.
std::optional<QList<QJsonObject>> fileEntries(const QJsonObject &reply, const QString &source);
// Folders: entries with the key fc, or with file_type present and 0.
bool isFolder(const QJsonObject &entry);
// The track of a file entry (first present of its keys; empty texts without).
AFAudioInfoPtr audioFromEntry(const QJsonObject &entry);
// The name an entry is logged by.
QString entryName(const QJsonObject &entry);

bool isAudioFile(const QString &fileName);
bool isVideoFile(const QString &fileName);
QString lowerExtension(const QString &fileName);

// The audio files of `files`, in order.
QList<AFAudioInfoPtr> audioPlaylist(const QList<AFAudioInfoPtr> &files);

} // namespace AFListenDetailRules
