/*
 * Decides, without touching any widget, how tall the contents window is, what its header box
 * shows, which entry an extraction takes and where a download is saved.
 */
#include "offline/windows/AFExtractSelectionRules.h"

#include "platform/file_util.h"

#include <QDir>

#include <algorithm>

namespace AFExtractSelectionRules {

Height heightFor(qsizetype entryCount)
{
    Height out;
    // Up to 3 entries give 3 rows, 7 give 7, and 25 give 10 with the rest scrolled.
    out.visibleRows = entryCount < 4 ? 3 : int(std::min<qsizetype>(entryCount, 10));
    out.rowsHeight = kRowHeight * out.visibleRows;
    out.windowHeight = out.rowsHeight + kHeaderHeight + kFooterHeight;
    // Multiplied as qint64 so that a long listing does not overflow int.
    out.documentHeight = std::max<qint64>(out.rowsHeight, qint64(kRowHeight) * entryCount);
    return out;
}

HeaderState headerState(const QList<AFExtractFileInfoPtr> &entries)
{
    const auto selected = std::count_if(entries.cbegin(), entries.cend(),
                                        [](const AFExtractFileInfoPtr &e) { return e && e->selected; });
    // Tested first so that an empty list reads Off, although its count also equals its size.
    if (selected == 0)
        return HeaderState::Off;
    return selected == entries.size() ? HeaderState::On : HeaderState::Mixed;
}

bool isArchiveClutter(const QString &name)
{
    return name.startsWith(QLatin1String("__MACOSX")) || name.startsWith(QLatin1String(".DS_Store"));
}

QList<AFExtractFileInfoPtr> entriesToExtract(const QList<AFExtractFileInfoPtr> &entries, qsizetype index)
{
    if (index < 0 || index >= entries.size() || !entries.at(index))
        return {};
    if (!isArchiveClutter(entries.at(index)->fileName))
        return {entries.at(index)};
    // The clicked entry is clutter, so the first entry that is neither clutter nor dot-named
    // replaces it, if there is one.
    for (const AFExtractFileInfoPtr &entry : entries) {
        if (entry && !isArchiveClutter(entry->fileName) && !entry->fileName.startsWith(QLatin1Char('.')))
            return {entry};
    }
    return {};
}

QString downloadFolder(const QString &configured)
{
    return configured.isEmpty() ? QDir::home().filePath(QStringLiteral("Downloads")) : configured;
}

std::optional<QString> downloadPathFor(const QString &folder, const QString &entryName)
{
    if (!platform::isSafeFileName(entryName))
        return std::nullopt;
    return platform::uniqueSafePathInFolder(folder, entryName);
}

} // namespace AFExtractSelectionRules
