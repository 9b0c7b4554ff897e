#pragma once

#include "model/AFFileNode.h"

#include <QList>
#include <QString>

// What the extraction destination window decides without a widget: where it is in the drive and
// how it got there, the path text, the rows' places, which click enters a folder, and which
// listing reply still belongs to the folder shown.
namespace AFExtractDestinationRules {

inline constexpr int kRowHeight = 35;

// The drive's root where a record is needed for it: "根目录", "0", a folder.
AFFileNodePtr rootMarker();

// Row i of n in the (bottom-up) container: its bottom edge. Its top, counted down from the
// container's top edge, is i × 35.
inline int rowBottom(qsizetype index, qsizetype count) { return int(count - 1 - index) * kRowHeight; }
inline int rowTop(qsizetype index) { return int(index) * kRowHeight; }

// Only the mouse-down whose click count is exactly 2 enters a folder.
inline bool entersFolder(int clickCount) { return clickCount == 2; }

// "根目录", or "根目录 > A > B"; from 81 UTF-16 units on, with 4 parts or more, the first part,
// "...", and the last two.
QString pathText(const QStringList &names);

// The folders above the one shown (outermost first) and the one shown (none: the root).
class Navigator {
public:
    AFFileNodePtr currentDirectory() const { return m_current; }
    const QList<AFFileNodePtr> &navigationStack() const { return m_stack; }
    // "0" at the root.
    QString directoryID() const;
    bool canGoBack() const { return m_current != nullptr; }

    // Enters a folder (false, nothing changed, for none or a file). From the root the stack
    // starts with a root marker.
    bool enter(const AFFileNodePtr &folder);
    // One level up (false at the root).
    bool back();

    // The names the path text shows: the stack's and the current folder's, roots left out.
    QStringList pathNames() const;

    // Each listing asked for gets a ticket; a reply is shown only while its ticket is the last one.
    struct Ticket {
        quint64 generation = 0;
        QString directoryID;
    };
    Ticket nextTicket();
    bool isCurrent(const Ticket &ticket) const;

private:
    AFFileNodePtr m_current;
    QList<AFFileNodePtr> m_stack;
    quint64 m_generation = 0;
};

} // namespace AFExtractDestinationRules
