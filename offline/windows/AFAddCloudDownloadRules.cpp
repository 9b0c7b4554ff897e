/*
 * Turns raw input into values a window can show, keeping no state and touching no widget: typed
 * text into links, a quota reply into a line of text and a verdict, a root listing into pop-up
 * items with a preselected index. folderChoices builds its list step by step, and each later step
 * may move the selection made before it.
 */
#include "offline/windows/AFAddCloudDownloadRules.h"

#include "model/AFReplyValue.h"

#include <QRegularExpression>

namespace AFAddCloudDownloadRules {

namespace {

const QString kRootTitle = QStringLiteral("根目录");
const QString kRootID = QStringLiteral("0");
const QString kCloudDownloadTitle = QStringLiteral("云下载");
constexpr qint64 kLowQuota = 10;

// Gives the first match, or -1 when no item stands for that folder.
int indexOfFolder(const QList<FolderItem> &items, const QString &folderID)
{
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).folderID == folderID)
            return i;
    return -1;
}

} // namespace

QStringList linesOfText(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|[\r\n\u2028\u2029]"));
    QStringList lines;
    for (QString line : text.split(lineBreak)) {
        qsizetype start = 0;
        // Trims by moving both ends inwards: " \ta b " gives "a b", with the inner space kept. On
        // a line of blanks start meets end and nothing is added.
        qsizetype end = line.size();
        while (start < end && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
            ++start;
        while (end > start && (line.at(end - 1) == QLatin1Char(' ') || line.at(end - 1) == QLatin1Char('\t')))
            --end;
        if (end > start)
            lines << line.mid(start, end - start);
    }
    return lines;
}

QuotaTone quotaTone(qint64 remain)
{
    if (remain <= 0)
        return QuotaTone::Exhausted;
    return remain < kLowQuota ? QuotaTone::Low : QuotaTone::Normal;
}

QString quotaText(const QVariantMap &quota)
{
    return QStringLiteral("剩%1/总%2个")
        .arg(AFReplyValue::integerValue(quota.value(QStringLiteral("remain"))))
        .arg(AFReplyValue::integerValue(quota.value(QStringLiteral("total"))));
}

bool quotaExhausted(const std::optional<QVariantMap> &quota)
{
    // No reply counts as not exhausted, so a failed quota request doesn't block adding.
    return quota && AFReplyValue::integerValue(quota->value(QStringLiteral("remain"))) < 1;
}

FolderChoices folderChoices(bool signedIn, const std::optional<AFFileNodeList> &rootEntries,
                            const QString &cloudDownloadDirectoryID, const QString &defaultSaveDirectoryID)
{
    FolderChoices choices;
    choices.items << FolderItem{kRootTitle, kRootID};
    if (!signedIn)
        return choices;
    // Selects the folder where it is already listed, else appends it first. With items 0, 7, 12
    // the ID 7 selects index 1, while 30 is appended and selected as index 3.
    const auto offerCloudDownloadFolder = [&] {
        if (cloudDownloadDirectoryID.isEmpty())
            return;
        int index = indexOfFolder(choices.items, cloudDownloadDirectoryID);
        if (index < 0) {
            choices.items << FolderItem{kCloudDownloadTitle, cloudDownloadDirectoryID};
            index = int(choices.items.size() - 1);
        }
        choices.selected = index;
    };
    if (!rootEntries) {
        offerCloudDownloadFolder();
        return choices;
    }
    for (const AFFileNodePtr &entry : *rootEntries) {
        if (!entry || !entry->isDirectory())
            continue;
        const QString title = entry->fileName().isEmpty() ? QStringLiteral("未知目录") : entry->fileName();
        // An entry without an ID stands for the root, so no item carries an empty ID from the
        // listing.
        const QString folderID = entry->fileID().isEmpty() ? kRootID : entry->fileID();
        choices.items << FolderItem{title, folderID};
    }
    offerCloudDownloadFolder();
    // Runs last so that it overrides the cloud-download folder; an ID that isn't listed leaves the
    // selection alone.
    if (!defaultSaveDirectoryID.isEmpty()) {
        if (const int index = indexOfFolder(choices.items, defaultSaveDirectoryID); index >= 0)
            choices.selected = index;
    }
    return choices;
}

} // namespace AFAddCloudDownloadRules
