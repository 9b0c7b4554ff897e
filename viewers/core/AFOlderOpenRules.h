#pragma once

#include "model/AFFileNode.h"

#include <QString>

// The older file opener's decisions that need no window: the road of a kind, what it can open,
// where the older image road takes its address from, and the signed addresses.
namespace AFOlderOpenRules {

// What the dispatch does with a kind of AFFileTypeDetector.
enum class Road { Image, Video, Audio, Nothing, Unsupported };
Road roadForKind(qint64 kind);
// Folders and the kinds with a road of their own (image, video, audio).
bool canOpenFile(const AFFileNodePtr &file);
// The key of a file's window: its identifier, or its name when it has none.
QString fileKey(const AFFileNode &file);

// The older image road's source, in this order: the SHA-1 (a signed original), the record's
// download address, its pick code (the address is asked for), its thumbnail address, nothing.
enum class ImageSource { SHA1, DownloadURL, PickCode, ThumbnailURL, None };
ImageSource imageSource(const AFFileNode &file);

// The signed thumbnail-host address of a SHA-1 ("_100", "_800", else "_0"), valid for an hour
// from `now`; empty for a SHA-1 under five characters.
QString imageURLFromSHA1(const QString &sha1, qint64 size, double now);
// The 100-pixel signed address with a SHA-1, else the record's own thumbnail address.
QString thumbnailURLForFile(const AFFileNode &file, double now);

} // namespace AFOlderOpenRules
