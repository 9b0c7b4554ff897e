/*
 * Decides how a file is opened from its kind, and which of its fields supplies an image address.
 * canOpenFile takes the kind from the shared detector and maps it through roadForKind, so a change
 * to that mapping also changes what counts as openable. The functions keep no state between calls.
 */
#include "viewers/core/AFOlderOpenRules.h"

#include "viewers/core/AFFileTypeDetector.h"

namespace AFOlderOpenRules {

Road roadForKind(qint64 kind)
{
    switch (kind) {
    case AFFileTypeDetector::KindImage:
        return Road::Image;
    case AFFileTypeDetector::KindVideo:
        return Road::Video;
    case AFFileTypeDetector::KindAudio:
        return Road::Audio;
    case AFFileTypeDetector::KindDocument:
    case AFFileTypeDetector::KindText:
        // Documents and texts are kept apart from unknown kinds, though canOpenFile refuses both.
        return Road::Nothing;
    default:
        return Road::Unsupported;
    }
}

bool canOpenFile(const AFFileNodePtr &file)
{
    if (!file)
        return false;
    // Folders are settled before the detector is asked, because it judges by name alone and a
    // folder's name can end like a file's.
    if (file->isDirectory())
        return true;
    const Road road = roadForKind(AFFileTypeDetector::sharedDetector().detectTypeFromFileName(file->fileName()));
    return road == Road::Image || road == Road::Video || road == Road::Audio;
}

QString fileKey(const AFFileNode &file)
{
    return file.fileID().isEmpty() ? file.fileName() : file.fileID();
}

ImageSource imageSource(const AFFileNode &file)
{
    if (!file.sha1().isEmpty())
        return ImageSource::SHA1;
    if (!file.downloadURL().isEmpty())
        return ImageSource::DownloadURL;
    if (!file.pickCode().isEmpty())
        return ImageSource::PickCode;
    if (!file.thumbnailURL().isEmpty())
        return ImageSource::ThumbnailURL;
    return ImageSource::None;
}

QString imageURLFromSHA1(const QString &sha1, qint64 size, double now)
{
    if (sha1.size() < 5)
        return {};
    // Signing is a method of the node, so a temporary one carrying only the hash is enough.
    AFFileNode signer;
    signer.setSha1(sha1);
    return signer.generateImageURLWithSize(size, now);
}

QString thumbnailURLForFile(const AFFileNode &file, double now)
{
    if (!file.sha1().isEmpty())
        return imageURLFromSHA1(file.sha1(), 100, now);
    return file.thumbnailURL();
}

} // namespace AFOlderOpenRules
