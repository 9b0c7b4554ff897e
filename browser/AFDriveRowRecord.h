#pragma once

#include "model/AFFileNode.h"

#include <QVariantMap>

#include <functional>

// The drive row record: one dictionary per row of the drive list and grid, built from a file
// record. Keys: "name", "size", "type", "modifiedTime", "starred", "selected", "icon", "fileNode",
// "fileID", "isDirectory", "isHidden", "fvs", and where they apply "thumbnailURL" and "videoInfo".
namespace AFDriveRowRecord {

struct BuildOptions {
    // The moment row dates are formatted against; the current time when invalid.
    QDateTime now;
    // Signs the thumbnail address of a file; the file model's own signer when empty.
    std::function<QString(const AFFileNode &)> thumbnailSigner;
};

QVariantMap createDisplayDictForFileNode(const AFFileNodePtr &node, const BuildOptions &options = {});
// The "icon" name of a file record (before any picture is loaded).
QString rowIconName(const AFFileNode &node);

AFFileNodePtr fileNode(const QVariant &row);
// The file ID of a row: its node's ID, else its "fid", else its "file_id".
QString rowFileID(const QVariant &row);
QString rowName(const QVariant &row);
// The row's signed thumbnail address (empty when it has none or is a bare file record).
QString rowThumbnailURL(const QVariant &row);

} // namespace AFDriveRowRecord
