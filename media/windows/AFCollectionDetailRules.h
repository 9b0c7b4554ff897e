#pragma once

// The collection detail view's plain parts: its list request, reading the reply, a row's detail
// line, the file record an entry makes, and its size and duration formats.

#include "model/AFFileNode.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace AFCollectionDetailRules {

// GET /multimedia/relate_file on the webapi host, values through the strict escaper.
QString filesAddress(const QString &collectionID, qint64 limit, qint64 offset);

struct FilesReply {
    enum class Outcome { NetworkError, Failed, Entries };
    Outcome outcome = Outcome::NetworkError;
    QVariantList entries;          // Entries: "data"."list" (maybe none)
    std::optional<qint64> count;   // Entries: "data"."count" when present
    QString error;                 // Failed: the reply's "error"
};
// `body` nullopt: the request failed or brought nothing.
FilesReply readFilesReply(const std::optional<QByteArray> &body);

// "1.0 MB • 1:00:00 • 视频": the size ("s"), the play length when above 0, "视频" when "iv" is 1.
QString rowDetails(const QVariantMap &entry);
// The record of an entry (kind 3 and playable for "iv" 1 or a video extension, else kind 5).
AFFileNodePtr fileNodeFromFileInfo(const QVariantMap &entry);

QString formatFileSize(qint64 bytes);
QString formatDuration(qint64 seconds);

} // namespace AFCollectionDetailRules
