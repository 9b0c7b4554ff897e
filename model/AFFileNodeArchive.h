#pragma once

#include "model/AFFileNode.h"

#include <QHash>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Folder listings kept in a keyed archive: one map of folder identifier to list of records, the
// form both file caches save in the preferences.
using AFFileListMap = QHash<QString, AFFileNodeList>;

// The classes such an archive may hold (the map, its lists, the records and their plain fields):
// the allow-list to decode it with. Makes the record class known to the decoder.
QStringList AFFileListArchiveClasses();

// The archive's root value: every folder (only those of `onlyKeys` when given), empty slots left
// out.
QVariantMap AFArchivableFileLists(const AFFileListMap &lists, const QStringList &onlyKeys = {});

// The lists of a decoded root value; nullopt when the root is not a map. Items that are not
// records are left out.
std::optional<AFFileListMap> AFFileListsFromArchivedValue(const QVariant &root);
