#pragma once

#include "model/AFFileNode.h"

#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>

// The file opener's decisions that need no window: which road a record takes, the pages of the
// image preview, the audio playlist and where a window goes beside the one that asked.
namespace AFFileOpenRules {

// The opener's kinds: AFFileNode's where they overlap, plus text and source files.
enum Kind : qint64 {
    KindUnknown = 0,
    KindImage = 2,
    KindVideo = 3,
    KindAudio = 4,
    KindDocument = 5,
    KindArchive = 6,
    KindText = 8,
};

// Lower-case extension → kind; 100 entries, built once.
const QHash<QString, qint64> &extensionTypeMap();
// The kind of a name by its last extension, lower-cased; 0 for no name or an unknown extension.
qint64 detectFileType(const QString &fileName);
// The record's own fileType when it is video, audio, image or document; else the kind by name.
qint64 dispatchKind(const AFFileNode &file);
// The key of a file's document window: its identifier, or its name when it has none.
QString fileKey(const AFFileNode &file);

// The images the preview pages through, and the opened one's position among them.
struct ImagePages {
    AFFileNodeList files;
    qint64 index = 0;
};
// The siblings that are images by AFFileNode's own extension table (no folders), and the position
// of the record with the opened file's identifier. When none matches, or the position is 0 while
// the opened record itself (this very object) is not among them, the list is the file alone.
ImagePages imagePages(const AFFileNodePtr &file, const AFFileNodeList &siblings);

// The eight extensions an audio playlist takes (not the same as the map's audio kind).
const QStringList &playlistExtensions();
// The audio siblings (no folders, no repeats) sorted by name with digit runs compared as numbers;
// empty when the file has no parent folder or there are no siblings.
AFFileNodeList audioPlaylist(const AFFileNode &file, const AFFileNodeList &siblings);

// Where a window of `size` goes beside the caller's frame (top-left origin): 20 to its right,
// centred on it vertically, pulled back inside the screen's right edge.
QPoint placementBeside(const QRect &callerFrame, const QSize &size, const QRect &screenFrame);

} // namespace AFFileOpenRules
