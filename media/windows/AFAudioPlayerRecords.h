#pragma once

#include "media/AFAudioInfo.h"
#include "model/AFFileNode.h"

#include <QList>
#include <QString>

// How the audio player window turns the cloud file records it is opened with into engine tracks
// and sidebar entries, and how it walks its folder list. Plain values only; every conversion
// copies fields and leaves absent ones absent.
namespace AFAudioPlayerRecords {

// By the lower-cased text after the last "." of the name: mp3, wav, flac, aac, m4a, wma, ogg, ape.
bool isAudioFile(const QString &fileName);

// fileID, fileName, pickCode, sha1 and fileSize; none for none.
AFAudioInfoPtr audioInfoFromFileNode(const AFFileNodePtr &node);
// The same for every record of the list (no audio test); a record that is none is skipped.
QList<AFAudioInfoPtr> convertFileNodesToAudioInfos(const AFFileNodeList &nodes);
// The way back, for a window that takes the engine's playlist as its list: the same five fields.
AFFileNodePtr fileNodeFromAudioInfo(const AFAudioInfoPtr &audio);
AFFileNodeList convertAudioInfosToFileNodes(const QList<AFAudioInfoPtr> &audios);
// What the window shows at once when it switches files: fileID, fileName and fileSize only.
AFAudioInfoPtr displayAudioInfoFromFileNode(const AFFileNodePtr &node);

// fileID → fileID, fileName → name, pickCode → pickCode, sha1 → sha, fileSize → size; none for none.
AFFileInfoPtr convertFileNodeToFileInfo(const AFFileNodePtr &node);
QList<AFFileInfoPtr> convertFileNodesToFileInfos(const AFFileNodeList &nodes);

// The tracks a window opened with `node` and its folder `list` plays, and where it starts: every
// audio file of the list in order (or the node alone when the list is empty and it is audio); the
// first track with the node's fileID, else 0. No tracks: leave the engine alone.
struct InitialPlaylist {
    QList<AFAudioInfoPtr> tracks;
    qint64 startIndex = 0;
};
InitialPlaylist initialPlaylist(const AFFileNodePtr &node, const AFFileNodeList &list);

// The record `step` places (+1 next, -1 previous) from `current` in the list, wrapping at both
// ends; `current` is found by identity. Null with fewer than two records or when `current` is not
// one of them.
AFFileNodePtr folderNeighbour(const AFFileNodeList &list, const AFFileNodePtr &current, int step);

// The first record of the list with that fileID; null when there is none.
AFFileNodePtr fileNodeWithID(const AFFileNodeList &list, const QString &fileID);
// The first track with that fileID; -1 when there is none.
qint64 indexOfAudioWithID(const QList<AFAudioInfoPtr> &tracks, const QString &fileID);

} // namespace AFAudioPlayerRecords
