#pragma once

#include "files/AFFileListPaging.h"
#include "files/AFFileListSorting.h"
#include "model/AFFileNode.h"
#include "platform/error.h"

#include <QList>
#include <QString>

#include <limits>
#include <memory>
#include <optional>

class AFFileListManager;

// Loading events of the file-list model. Every method is optional (the defaults do nothing).
class AFFileListManagerDelegate {
public:
    virtual ~AFFileListManagerDelegate() = default;
    virtual void fileListManagerDidStartLoading(AFFileListManager &manager) {}
    virtual void fileListManagerDidLoadFiles(AFFileListManager &manager, const AFFileNodeList &files) {}
    virtual void fileListManagerDidFailWithError(AFFileListManager &manager, const platform::Error &error) {}
    // After either of the two above.
    virtual void fileListManagerDidEndLoading(AFFileListManager &manager) {}
};

// Posted with the manager as object. AFFileListDidUpdateNotification (model/AFConstants.h) carries
// "files" (the shown records, an AFFileNodeList), the failure "error" (a platform::Error), the
// loading state "isLoading" (a bool).
inline const QString AFFileListDidFailNotification = QStringLiteral("AFFileListDidFailNotification");
inline const QString AFFileListLoadingStateChangedNotification =
    QStringLiteral("AFFileListLoadingStateChangedNotification");

// The process-wide model of one drive folder's listing for a list view: loads the folder page by
// page through the file API, keeps the loaded records, filters them by kind and keyword, sorts
// them on the client, and reports to a delegate and through notifications. Main thread only.
//
// Loading:  performFileLoading → isLoading, start events → getFileListInDirectory (page of 100,
//           by name) → main queue: handleFileLoadResponse → isLoading off → failure events |
//           records replaced (page 0) or appended, rebuilt, load events → end event
//
// At most one page request is outstanding. A folder change or refresh while one is in flight
// resets at once; the answer in flight then belongs to the old folder or page and is dropped,
// and the reset's own page 0 is asked for in its place (one start and one end event in all).
// A failed page is asked for again by the next loadMoreFiles().
class AFFileListManager : public std::enable_shared_from_this<AFFileListManager> {
public:
    // What indexOfFile() answers for a record that is not shown.
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    static std::shared_ptr<AFFileListManager> sharedManager();
    static void resetForTesting();

    AFFileListManager();
    ~AFFileListManager();
    AFFileListManager(const AFFileListManager &) = delete;
    AFFileListManager &operator=(const AFFileListManager &) = delete;

    QString currentDirectoryID() const { return m_currentDirectoryID; }
    // Every record loaded so far, in load order.
    AFFileNodeList originalFiles() const { return m_originalFiles; }
    // The loaded records after filtering and sorting: what the view shows.
    AFFileNodeList currentFiles() const { return m_currentFiles; }
    bool isLoading() const { return m_isLoading; }
    bool hasMorePages() const { return m_paging.hasMorePages(); }
    qint64 currentPage() const { return m_paging.currentPage(); }
    qint64 pageSize() const { return m_paging.pageSize(); }
    void setPageSize(qint64 size) { m_paging.setPageSize(size); }
    qint64 sortType() const { return m_sortType; }
    qint64 sortDirection() const { return m_sortDirection; }
    std::optional<QList<qint64>> filterFileTypes() const { return m_filter.fileTypes; }
    QString searchKeyword() const { return m_filter.keyword; }
    std::shared_ptr<AFFileListManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<AFFileListManagerDelegate> &delegate) { m_delegate = delegate; }

    // ---- loading ---------------------------------------------------------------------------------
    // A null or empty identifier lists the root "0". Resets the page and both filters.
    void loadFilesInDirectory(const QString &directoryID);
    // Page 0 again; the filters stay.
    void refreshCurrentDirectory();
    // The next page (or the failed one again) when more may exist and nothing is loading.
    void loadMoreFiles();
    // Asks for `currentPage` of `currentDirectoryID` unless a request is in flight.
    void performFileLoading();

    // ---- sorting and filtering (each rebuilds and posts AFFileListDidUpdateNotification) ---------
    void sortFilesBy(qint64 sortType, qint64 sortDirection);
    void resortFiles();
    // nullopt or an empty list keeps every kind.
    void filterByFileTypes(const std::optional<QList<qint64>> &fileTypes);
    // A null or empty keyword keeps every name.
    void searchWithKeyword(const QString &keyword);
    void clearFilters();
    void applyFiltersAndSort();
    AFFileNodeList sortFiles(const AFFileNodeList &files) const;
    AFFileListComparator comparatorForCurrentSort() const;

    // ---- queries on the shown records ------------------------------------------------------------
    AFFileNodePtr fileAtIndex(quint64 index) const;
    qint64 indexOfFile(const AFFileNodePtr &file) const;
    bool containsFile(const AFFileNodePtr &file) const;

    // ---- changes to the loaded records (an empty list is ignored; otherwise rebuild and notify) --
    void addFiles(const AFFileNodeList &files);
    // Every occurrence of each record object.
    void removeFiles(const AFFileNodeList &files);
    // Puts each record at the position of the same record object (others are ignored), to
    // re-filter, re-sort and announce records changed in place.
    void updateFiles(const AFFileNodeList &files);

private:
    void handleFileLoadResponse(quint64 generation, qint64 page, const AFFileNodeList &files,
                                const platform::OptionalError &error);
    void issuePageRequest();
    void setLoading(bool loading);
    void rebuildAndNotify();
    void postDidUpdate();

    QString m_currentDirectoryID = QStringLiteral("0");
    AFFileNodeList m_originalFiles;
    AFFileNodeList m_currentFiles;
    bool m_isLoading = false;
    AFFileListPaging m_paging;
    qint64 m_sortType = AFFileListSortDefault;
    qint64 m_sortDirection = AFFileListSortAscending;
    AFFileListFilter m_filter;
    std::weak_ptr<AFFileListManagerDelegate> m_delegate;
    // Raised by every folder change and refresh: an answer to an older request is stale.
    quint64 m_generation = 0;
};
