#pragma once

// The paged listen page's categories and their paging: pages of 15, accumulating; the next page is
// asked when the third-last card is made, while a further page may exist and none is on its way.

#include "media/windows/AFAudioListenItem.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <array>

struct AFListenCategory {
    QString title;
    QString key;
    QString pathAndQuery; // "%1" the page size, "%2" the offset
    QString emptyText;
    QString failureLog;   // "%1" the error
};

class AFListenPaging {
public:
    static constexpr qint64 kPageSize = 15;
    static constexpr int kCategoryCount = 4;

    static const AFListenCategory &category(int index);
    // The category of a key; -1 for none.
    static int indexOfKey(const QString &key);
    // The address of the category's next page on the webapi host.
    QString nextPageAddress(int index) const;

    enum class Outcome { Appended, EmptyFirstPage };
    // A page's list for category `index`: appended (also an empty later page) with the offset
    // advanced and the more flag set by whether the page was full; an empty first page changes
    // nothing.
    Outcome accept(int index, const QJsonArray &list);

    // Whether making the card at `madeIndex` of `shownCount` asks the next page of `index`.
    bool shouldLoadMore(int index, qint64 madeIndex, qint64 shownCount) const;
    void setLoadingMore(bool loading) { m_loadingMore = loading; }
    bool isLoadingMore() const { return m_loadingMore; }

    const QList<AFAudioListenItemPtr> &items(int index) const { return m_state[size_t(index)].items; }
    qint64 offset(int index) const { return m_state[size_t(index)].offset; }
    bool hasMore(int index) const { return m_state[size_t(index)].hasMore; }

private:
    struct State {
        QList<AFAudioListenItemPtr> items;
        qint64 offset = 0;
        bool hasMore = true;
    };
    std::array<State, kCategoryCount> m_state;
    bool m_loadingMore = false;
};
