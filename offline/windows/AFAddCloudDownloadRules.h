#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// What the add cloud download window decides without a widget: the links of the text box, the
// quota line and its tone, and the folders its pop-up offers.
namespace AFAddCloudDownloadRules {

// The text split at line breaks, each line trimmed of spaces and tabs, the empty ones left out.
QStringList linesOfText(const QString &text);

enum class QuotaTone { Exhausted, Low, Normal }; // ≤ 0 red, 1–9 orange, 10 up the label colour
QuotaTone quotaTone(qint64 remain);
// "剩<remain>/总<total>个".
QString quotaText(const QVariantMap &quota);
// Whether a start must stop at the quota: only once a quota reply said nothing is left.
bool quotaExhausted(const std::optional<QVariantMap> &quota);

// One pop-up item: a folder's title and the folder it stands for. Two folders of one title stay
// two items, each with its own folder.
struct FolderItem {
    QString title;
    QString folderID;
    bool operator==(const FolderItem &other) const = default;
};
struct FolderChoices {
    QList<FolderItem> items;
    int selected = 0;
};

// The pop-up's items: "根目录" first; after a listing of the root, its folders in the order
// received; the cloud-download folder ("云下载") when known and not among them. Preselected: the
// creator's folder when the listing offers it, else the cloud-download folder when known, else the
// root. `rootEntries` is none when the listing failed; nobody signed in gives the root alone.
FolderChoices folderChoices(bool signedIn, const std::optional<AFFileNodeList> &rootEntries,
                            const QString &cloudDownloadDirectoryID, const QString &defaultSaveDirectoryID);

} // namespace AFAddCloudDownloadRules
