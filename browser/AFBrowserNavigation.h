#pragma once

#include <QHash>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The drive page's way through folders: the back/forward history, the page and scroll position
// remembered per folder, and the identity of the page load in flight.
//
// Every load gets a ticket (folder, page, generation). Starting a load makes every earlier ticket
// stale, so a reply that arrives after the user moved on is recognised and dropped.
class AFBrowserNavigation {
public:
    struct LoadTicket {
        QString folderID;
        qint64 page = 1;
        quint64 generation = 0;
    };

    // ---- history ----
    // Cuts the entries after the current one, appends `folderID` and makes it current.
    void addToHistory(const QString &folderID);
    // The last visit did not happen (its folder could not be listed): when `folderID` is still
    // the current entry that the last addToHistory made, the history is as before that.
    void undoLastVisit(const QString &folderID);
    // The folder to show after a step back or forward, or nothing at either end.
    std::optional<QString> goBack();
    std::optional<QString> goForward();
    bool canGoBack() const { return m_index > 0; }
    bool canGoForward() const { return m_index < m_history.size() - 1; }
    const QStringList &history() const { return m_history; }
    qint64 historyIndex() const { return m_index; }

    // ---- memories ----
    void rememberPage(const QString &folderID, qint64 page);
    // The page remembered for a folder, 1 when none is.
    qint64 rememberedPage(const QString &folderID) const;
    void rememberScrollPosition(const QString &folderID, QPoint position);
    std::optional<QPoint> scrollPosition(const QString &folderID) const;

    // ---- loads ----
    LoadTicket beginLoad(const QString &folderID, qint64 page);
    // Whether a reply of `ticket` is still the one the page waits for.
    bool isCurrent(const LoadTicket &ticket) const;
    quint64 generation() const { return m_generation; }
    // The reply of `ticket` has come: when it is the current one, nothing is loading any more.
    void endLoad(const LoadTicket &ticket);
    // Whether the page waits for the reply of a load of `folderID`.
    bool isLoading(const QString &folderID) const { return m_loading && m_current.folderID == folderID; }
    // Makes every ticket given so far stale (the rows were replaced by something else).
    void invalidateLoads()
    {
        ++m_generation;
        m_loading = false;
    }

private:
    QStringList m_history;
    qint64 m_index = -1;
    // The history before the last addToHistory, while its entry is current.
    std::optional<std::pair<QStringList, qint64>> m_beforeLastVisit;
    QHash<QString, qint64> m_pageMemory;
    QHash<QString, QPoint> m_scrollMemory;
    quint64 m_generation = 0;
    LoadTicket m_current;
    bool m_loading = false;
};
