#pragma once
// Header only: a shared folder's record as the family share page has it, for the tests of the
// pages that receive one.
#include "share/AFFamilyShareItem.h"

#include <memory>

namespace tests {

// Shared by the family member "2002" (`member`) or by the signed-in user "1001".
inline AFFamilyShareItemPtr sharedFolderRecord(const QString &shareID, const QString &folderID, const QString &name, bool member)
{
    auto item = std::make_shared<AFFamilyShareItem>();
    item->setShareID(shareID);
    item->setShareFID(folderID);
    item->setShareUID(member ? QStringLiteral("2002") : QStringLiteral("1001"));
    item->setShareType(member ? 0 : 1);
    item->setFileName(name);
    item->setFileType(QStringLiteral("folder"));
    return item;
}

} // namespace tests
