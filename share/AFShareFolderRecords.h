#pragma once

#include "share/AFFamilyShareItem.h"

#include "model/AFFileNode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <initializer_list>
#include <optional>

// The main window's two record builders for a listed family-shared folder, and the list of a
// listing's data value.
namespace AFShareFolderRecords {

// The text of the first of `keys` the entry holds (a number's decimal text); "" when none.
QString entryText(const QJsonObject &entry, std::initializer_list<const char *> keys);
// The extension of the name's last path component ("" for none, for ".hidden" and for "a.").
QString pathExtension(const QString &fileName);
// What both builders read alike: identifier, name, size, pick code, SHA-1 and modification time.
void fillCommonFields(AFFileNode &node, const QJsonObject &entry);

// A folder entry in the drive's short keys names itself by "cid" (and its parent by "pid"), not by
// "fid": a folder record without an identifier takes its "cid".
void fillFolderIdentifier(AFFileNode &node, const QJsonObject &entry);

// The data value as an array; a dictionary's "list", else its "data"; none otherwise.
std::optional<QJsonArray> listOfData(const QJsonValue &data);

// A record for the shared-folder list: identifiers, name, size, folder test ("fc", else the SHA-1
// and pick code), time, and for a file its lower-case extension and kind (2 image, 3 video,
// 4 audio, 5 document, 10 other). Another member's share adds its identifier and isOthersShare.
AFFileNodePtr listRecord(const QJsonObject &entry, const AFFamilyShareItem &share);

// A record for the drive's own table: kind 1 for a folder ("fc" not 1, else "file_type" "folder"
// or 0), 10 for a file; parent from "cid", "pid", else the share's folder (a folder named by its
// "cid": from "pid", else the share's folder); fvs 1. Another member's
// share with a known identifier (`dataShareID` first, then the share's) adds it and isOthersShare.
AFFileNodePtr driveRecord(const QJsonObject &entry, const AFFamilyShareItem &share, const QString &dataShareID);

// Each object entry of `list` through the builder; entries of another kind are skipped.
QList<AFFileNodePtr> listRecords(const QJsonArray &list, const AFFamilyShareItem &share);
QList<AFFileNodePtr> driveRecords(const QJsonArray &list, const AFFamilyShareItem &share, const QString &dataShareID);

} // namespace AFShareFolderRecords
