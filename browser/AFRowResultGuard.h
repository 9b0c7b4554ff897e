#pragma once

#include <QString>
#include <QVariantList>

// Background results for a row (icons, thumbnails) and the double click's open: guards that keep
// a late result or a repeated action from landing on the wrong row.

// Identifies the row a background result belongs to: its index, its file and the load that
// built the rows. A result is stored only while all three still hold.
struct AFRowResultTicket {
    qint64 row = -1;
    QString fileID;
    QString name;
    quint64 generation = 0;
};

namespace AFRowResultGuard {
bool canStore(const AFRowResultTicket &ticket, const QVariantList &rows, quint64 currentGeneration);
}

// The list sends its action on the first click of a double click as well; this remembers what
// that first click opened so that the double action does not open the same file again.
class AFOpenOnceGuard {
public:
    // `replacesRows`: the opening changes the rows (a folder entered), so the second click of the
    // double click lands on whatever row took its place, and opens nothing either.
    void noteOpenedBySingleClick(const QString &fileID, qint64 atMsecs, bool replacesRows = false);
    // Whether the double action should open `fileID`; true unless the first click of this
    // sequence (within `intervalMsecs`) opened it. Forgets the first click either way.
    bool shouldOpenOnDoubleClick(const QString &fileID, qint64 atMsecs, qint64 intervalMsecs);

private:
    QString m_fileID;
    qint64 m_atMsecs = 0;
    bool m_replacesRows = false;
};
