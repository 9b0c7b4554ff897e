#pragma once

#include "offline/extract/AFExtractFileInfo.h"

#include <QList>
#include <QString>

#include <optional>

// What the archive contents window decides without a widget: its height for a listing, the
// header box's state, the entry "解压到" extracts, and where a "下载" writes.
namespace AFExtractSelectionRules {

inline constexpr int kWidth = 500;
inline constexpr int kRowHeight = 44;
inline constexpr int kHeaderHeight = 44;
inline constexpr int kFooterHeight = 64;

// Visible rows r: 3 below 4 entries, else min(n, 10); rows height 44 r; window height rows + 108;
// the document is as tall as all rows, at least the visible ones.
struct Height {
    int visibleRows = 3;
    int rowsHeight = 0;
    int windowHeight = 0;
    int documentHeight = 0;
};
Height heightFor(qsizetype entryCount);

// The top of row i in the (top-down) document.
inline int rowTop(qsizetype index) { return int(index) * kRowHeight; }

enum class HeaderState { Off, Mixed, On };
// Off with nothing selected (also for no entries), On with every entry selected, else Mixed.
HeaderState headerState(const QList<AFExtractFileInfoPtr> &entries);

// True for a name "解压到" never extracts by itself: "__MACOSX…" or ".DS_Store…".
bool isArchiveClutter(const QString &name);
// The entries "解压到" on row `index` sends: that entry, or, when it is clutter, the first entry
// whose name starts with none of "__MACOSX", ".DS_Store" and "."; empty when there is none (or
// the index is outside the list).
QList<AFExtractFileInfoPtr> entriesToExtract(const QList<AFExtractFileInfoPtr> &entries, qsizetype index);

// The folder a download goes to: the configured one, else "Downloads" in the home folder.
QString downloadFolder(const QString &configured);
// The local file for an entry's download: one safe component inside the folder, never an existing
// file ("a (1).txt" when "a.txt" is there); none for a name that is no safe file name.
std::optional<QString> downloadPathFor(const QString &folder, const QString &entryName);

} // namespace AFExtractSelectionRules
