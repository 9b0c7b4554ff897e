#pragma once

// The listen page's plain parts: the four tabs and their requests, reading a reply's list, the
// guard that keeps one request in flight and none within 0.5 s of the last, and the card grid's
// geometry.

#include <QList>
#include <QPair>
#include <QRect>
#include <QString>
#include <QVariantList>

class QJsonDocument;

struct AFListenTab {
    QString title;
    QString path;                          // on the webapi host
    QList<QPair<QString, QString>> query;  // sent in this order
};

namespace AFListenTabs {

inline constexpr qint64 kTabCount = 4;

// The tab of an index; an index outside 0 to 3 is tab 0.
qint64 normalizedIndex(qint64 index);
const AFListenTab &tab(qint64 index);
// The tab's request address on the webapi host, every key and value through the strict escaper.
QString addressForTab(qint64 index);

} // namespace AFListenTabs

// What a listen-list reply holds for the page.
struct AFListenReply {
    enum class Outcome {
        List,        // `entries` holds at least one entry
        NotObject,   // the body is JSON but not an object
        BadState,    // `state` missing or not 1
        NoList,      // no list, a list that is not an array, or an empty one
    };
    Outcome outcome = Outcome::NoList;
    QVariantList entries; // each a QVariantMap, as the service sent it
    QString stateText;    // the `state` as sent, for the log
};

namespace AFListenReplies {

// Reads a parsed reply: `state` 1 (true counts), the list in `data.list` or `data` itself.
AFListenReply read(const QJsonDocument &document);

} // namespace AFListenReplies

// One request in flight, and none sent within 0.5 s of the last one. A load refused by either
// rule is owed: the page runs it once the reply is handled or the 0.5 s have passed.
class AFListenLoadGuard {
public:
    static constexpr double kMinimumInterval = 0.5; // seconds

    enum class Decision { Send, InFlight, TooSoon };

    Decision decide(double now) const;
    // Seconds until a request may be sent again (0 when it may now).
    double waitBeforeNext(double now) const;
    void requestSent(double now);
    void replyHandled() { m_loading = false; }

    bool isLoading() const { return m_loading; }
    double lastRequestTime() const { return m_lastRequestTime; }

    void setOwed(bool owed) { m_owed = owed; }
    bool isOwed() const { return m_owed; }

private:
    bool m_loading = false;
    double m_lastRequestTime = 0;
    bool m_owed = false;
};

// The card grid: items of one size in rows, with the section inset around them; spare width is
// spread between the items of a row so that columns line up.
class AFListenGridGeometry {
public:
    AFListenGridGeometry(QSize itemSize, int interitemSpacing, int lineSpacing, int inset)
        : m_itemSize(itemSize), m_interitem(interitemSpacing), m_line(lineSpacing), m_inset(inset)
    {
    }

    int columnsForWidth(int width) const;
    // The item's rectangle in content coordinates for a content `width`.
    QRect itemRect(qint64 index, int width) const;
    int contentHeight(qint64 count, int width) const;
    // The first and last items meeting rows `top` to `bottom` (content coordinates); (0, -1) for none.
    QPair<qint64, qint64> visibleRange(qint64 count, int width, int top, int bottom) const;

private:
    QSize m_itemSize;
    int m_interitem;
    int m_line;
    int m_inset;
};
