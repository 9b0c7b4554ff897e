#pragma once

#include <QString>

// The family share's notifications, posted on the default notification centre with no sender by
// the family share page and the shared-folder list, observed by the main window. "item" and
// "shareItem" hold an AFFamilyShareItemPtr; "controller" holds a std::shared_ptr<QObject> of the
// detail page that the window shows in its content area (the window keeps it from then on).

// "item": a folder of the user's own share.
inline const QString OpenShareFolderNotification = QStringLiteral("OpenShareFolderNotification");
// "data": the folder-content dictionary ("list", "count", "aid", "cid", "shareID"); "folderName";
// "shareItem".
inline const QString ShowOthersShareFolderNotification = QStringLiteral("ShowOthersShareFolderNotification");
// "controller", "item".
inline const QString SwitchToWatchDetailNotification = QStringLiteral("SwitchToWatchDetailNotification");
inline const QString SwitchToListenDetailNotification = QStringLiteral("SwitchToListenDetailNotification");
// "item".
inline const QString PreviewShareImageNotification = QStringLiteral("PreviewShareImageNotification");
inline const QString PlayShareVideoNotification = QStringLiteral("PlayShareVideoNotification");
inline const QString PlayShareAudioNotification = QStringLiteral("PlayShareAudioNotification");
// No user information: the shared-folder list's "返回".
inline const QString BackToFamilyShareListNotification = QStringLiteral("BackToFamilyShareListNotification");

namespace AFFamilyShareKeys {
inline const QString item = QStringLiteral("item");
inline const QString shareItem = QStringLiteral("shareItem");
inline const QString data = QStringLiteral("data");
inline const QString folderName = QStringLiteral("folderName");
inline const QString controller = QStringLiteral("controller");
} // namespace AFFamilyShareKeys
