/*
 * Converts between file records, engine tracks and sidebar entries, and finds positions in lists
 * of them. Each conversion builds a new object, so results are matched to their sources by fileID,
 * while the walk to a neighbour compares the record objects themselves. List conversions drop null
 * entries, so an index in one list need not hold in another.
 */
#include "media/windows/AFAudioPlayerRecords.h"

namespace AFAudioPlayerRecords {

bool isAudioFile(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    static const QStringList extensions = {QStringLiteral("mp3"), QStringLiteral("wav"), QStringLiteral("flac"),
                                           QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("wma"),
                                           QStringLiteral("ogg"), QStringLiteral("ape")};
    // "Song.MP3" yields "mp3" and matches; a name ending in a dot yields an empty text and does
    // not.
    return extensions.contains(fileName.mid(dot + 1).toLower());
}

AFAudioInfoPtr audioInfoFromFileNode(const AFFileNodePtr &node)
{
    if (!node)
        return nullptr;
    auto audio = std::make_shared<AFAudioInfo>();
    audio->setFileID(node->fileID());
    audio->setFileName(node->fileName());
    audio->setPickCode(node->pickCode());
    audio->setSha1(node->sha1());
    audio->setFileSize(node->fileSize());
    return audio;
}

QList<AFAudioInfoPtr> convertFileNodesToAudioInfos(const AFFileNodeList &nodes)
{
    QList<AFAudioInfoPtr> audios;
    for (const AFFileNodePtr &node : nodes)
        if (AFAudioInfoPtr audio = audioInfoFromFileNode(node))
            audios << audio;
    return audios;
}

// Only these five fields make the trip; title, artist and the track's other data are not carried
// over.
AFFileNodePtr fileNodeFromAudioInfo(const AFAudioInfoPtr &audio)
{
    if (!audio)
        return nullptr;
    auto node = std::make_shared<AFFileNode>();
    node->setFileID(audio->fileID());
    node->setFileName(audio->fileName());
    node->setPickCode(audio->pickCode());
    node->setSha1(audio->sha1());
    node->setFileSize(audio->fileSize());
    return node;
}

AFFileNodeList convertAudioInfosToFileNodes(const QList<AFAudioInfoPtr> &audios)
{
    AFFileNodeList nodes;
    for (const AFAudioInfoPtr &audio : audios)
        if (AFFileNodePtr node = fileNodeFromAudioInfo(audio))
            nodes << node;
    return nodes;
}

// pickCode and sha1 stay unset, so this record is for display and not a substitute for
// audioInfoFromFileNode.
AFAudioInfoPtr displayAudioInfoFromFileNode(const AFFileNodePtr &node)
{
    if (!node)
        return nullptr;
    auto audio = std::make_shared<AFAudioInfo>();
    audio->setFileID(node->fileID());
    audio->setFileName(node->fileName());
    audio->setFileSize(node->fileSize());
    return audio;
}

AFFileInfoPtr convertFileNodeToFileInfo(const AFFileNodePtr &node)
{
    if (!node)
        return nullptr;
    auto info = std::make_shared<AFFileInfo>();
    info->setFileID(node->fileID());
    info->setName(node->fileName());
    info->setPickCode(node->pickCode());
    info->setSha(node->sha1());
    info->setSize(node->fileSize());
    return info;
}

QList<AFFileInfoPtr> convertFileNodesToFileInfos(const AFFileNodeList &nodes)
{
    QList<AFFileInfoPtr> infos;
    for (const AFFileNodePtr &node : nodes)
        if (AFFileInfoPtr info = convertFileNodeToFileInfo(node))
            infos << info;
    return infos;
}

InitialPlaylist initialPlaylist(const AFFileNodePtr &node, const AFFileNodeList &list)
{
    InitialPlaylist result;
    // A list with entries decides alone: if the opened file is missing from it, the file is not
    // added.
    if (!list.isEmpty()) {
        for (const AFFileNodePtr &entry : list)
            if (entry && isAudioFile(entry->fileName()))
                result.tracks << audioInfoFromFileNode(entry);
    } else if (node && isAudioFile(node->fileName())) {
        result.tracks << audioInfoFromFileNode(node);
    }
    if (node) {
        const qint64 index = indexOfAudioWithID(result.tracks, node->fileID());
        // For a.txt, b.mp3 and c.flac, opening c.flac gives two tracks and start 1; opening a.txt
        // finds no track and starts at 0.
        result.startIndex = index < 0 ? 0 : index;
    }
    return result;
}

AFFileNodePtr folderNeighbour(const AFFileNodeList &list, const AFFileNodePtr &current, int step)
{
    const qsizetype count = list.size();
    if (count < 2 || !current)
        return nullptr;
    // Shared pointers are compared, so a different record with the same fileID is not found.
    const qsizetype index = list.indexOf(current);
    if (index < 0)
        return nullptr;
    // The remainder of a negative number is negative in C++, hence the added count: with 5
    // records, index 0 and step -1, -1 becomes 4, the last record.
    return list.at(((index + step) % count + count) % count);
}

AFFileNodePtr fileNodeWithID(const AFFileNodeList &list, const QString &fileID)
{
    for (const AFFileNodePtr &node : list)
        if (node && node->fileID() == fileID)
            return node;
    return nullptr;
}

qint64 indexOfAudioWithID(const QList<AFAudioInfoPtr> &tracks, const QString &fileID)
{
    for (qsizetype i = 0; i < tracks.size(); ++i)
        if (tracks.at(i) && tracks.at(i)->fileID() == fileID)
            return i;
    return -1;
}

} // namespace AFAudioPlayerRecords
