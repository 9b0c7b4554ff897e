/*
 * Holds the loaded records of one folder and derives the shown list from them. Every page request
 * leaves through one method and every answer enters through one handler on the main queue, where a
 * generation number decides whether it is stored or dropped and asked again. Calls that sort,
 * filter or edit records rebuild the shown list first and post the update afterwards. The paging
 * helper must be told of each request, arrival and failure, because the next page is worked out
 * from that.
 */
#include "files/AFFileListManager.h"

#include "files/AFFileOperationManager.h"
#include "model/AFConstants.h"
#include "model/AFSharedInstance.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcFileListModel, "halvern.files.listmodel")

AFSharedInstance<AFFileListManager> &sharedHolder()
{
    // Allocated once and never deleted, so no destructor runs at exit while other code may still
    // use the holder.
    static auto *holder = new AFSharedInstance<AFFileListManager>();
    return *holder;
}

} // namespace

std::shared_ptr<AFFileListManager> AFFileListManager::sharedManager()
{
    return sharedHolder().get([] { return std::make_shared<AFFileListManager>(); });
}

void AFFileListManager::resetForTesting()
{
    sharedHolder().reset();
}

AFFileListManager::AFFileListManager() = default;
AFFileListManager::~AFFileListManager() = default;

// ---- loading -----------------------------------------------------------------------------------

void AFFileListManager::loadFilesInDirectory(const QString &directoryID)
{
    m_currentDirectoryID = directoryID.isEmpty() ? QStringLiteral("0") : directoryID;
    m_paging.reset();
    // Only the filter values are cleared; both record lists keep the old folder's contents until
    // page 0 arrives. The sort order carries over to the new folder.
    m_filter = AFFileListFilter();
    // Must be raised before performFileLoading(): with a request in flight that call returns at
    // once, and only the changed number makes the handler ask for the new folder.
    ++m_generation;
    performFileLoading();
}

void AFFileListManager::refreshCurrentDirectory()
{
    m_paging.reset();
    ++m_generation;
    performFileLoading();
}

void AFFileListManager::loadMoreFiles()
{
    // Checked before the page moves on. Otherwise currentPage would advance while
    // performFileLoading() did nothing, and that page would be skipped.
    if (m_isLoading)
        return;
    const auto page = m_paging.nextPageToLoad();
    if (!page)
        return;
    // Makes the chosen page current, which is where issuePageRequest() reads it. After page 0 this
    // is 1; if 1 fails, nextPageToLoad() gives 1 again.
    m_paging.pageRequested(*page);
    performFileLoading();
}

void AFFileListManager::performFileLoading()
{
    if (m_isLoading)
        return; // the answer in flight asks again when it turns out stale
    // The flag is set before the delegate is told, so a load started from that callback only
    // resets the state. The request below then reads the new folder, page and generation.
    setLoading(true);
    if (const auto d = delegate())
        d->fileListManagerDidStartLoading(*this);
    issuePageRequest();
}

void AFFileListManager::issuePageRequest()
{
    const quint64 generation = m_generation;
    const qint64 page = m_paging.currentPage();
    m_paging.pageRequested(page);
    // Works only while a shared_ptr owns the manager. The weak pointer keeps a pending request
    // from prolonging the manager's life; an answer after its end is ignored.
    std::weak_ptr<AFFileListManager> weak = weak_from_this();
    // The file API is driven from the main thread; its answer is handed to the main queue again
    // so that even an answer given at once (an argument refused) arrives after this call.
    AFFileOperationManager::sharedManager()->getFileListInDirectory(
        m_currentDirectoryID, page,
        [weak, generation, page](const AFFileNodeList &files, qint64, const platform::OptionalError &error) {
            platform::runOnMain([weak, generation, page, files, error] {
                if (const auto self = weak.lock())
                    self->handleFileLoadResponse(generation, page, files, error);
            });
        });
}

void AFFileListManager::handleFileLoadResponse(quint64 generation, qint64 page, const AFFileNodeList &files,
                                               const platform::OptionalError &error)
{
    // Example: page 2 is asked for under generation 5 and a refresh makes it 6. The answer
    // carrying 5 is dropped, even if it is an error, and page 0 is asked for under 6.
    if (generation != m_generation) {
        // Asked for before a folder change or refresh: the records are not this listing's.
        qCInfo(lcFileListModel) << "dropped a stale page answer; asking for" << m_currentDirectoryID << "page"
                                 << m_paging.currentPage();
        // m_isLoading stays true here, so observers see no gap between the two requests.
        issuePageRequest();
        return;
    }
    setLoading(false);
    // Holding the locked pointer keeps the delegate alive through to the end event.
    const auto d = delegate();
    if (error) {
        // Recorded before anyone is told, so a listener that calls loadMoreFiles() gets the failed
        // page again. The loaded records are untouched.
        m_paging.pageFailed();
        platform::NotificationCenter::defaultCenter().post(AFFileListDidFailNotification, this,
                                                           {{QStringLiteral("error"), QVariant::fromValue(*error)}});
        if (d)
            d->fileListManagerDidFailWithError(*this, *error);
    } else {
        if (AFFileListPaging::replacesLoadedRecords(page))
            m_originalFiles = files;
        else
            m_originalFiles += files;
        // Counts the records received, not those shown: with a page size of 100, 100 received and
        // 3 left by the filter still means another page may follow.
        m_paging.pageArrived(files.size());
        applyFiltersAndSort();
        postDidUpdate();
        if (d)
            d->fileListManagerDidLoadFiles(*this, m_currentFiles);
    }
    if (d)
        d->fileListManagerDidEndLoading(*this);
}

void AFFileListManager::setLoading(bool loading)
{
    m_isLoading = loading;
    platform::NotificationCenter::defaultCenter().post(AFFileListLoadingStateChangedNotification, this,
                                                       {{QStringLiteral("isLoading"), loading}});
}

// ---- sorting and filtering ---------------------------------------------------------------------

void AFFileListManager::sortFilesBy(qint64 sortType, qint64 sortDirection)
{
    m_sortType = sortType;
    m_sortDirection = sortDirection;
    resortFiles();
}

void AFFileListManager::resortFiles()
{
    rebuildAndNotify();
}

void AFFileListManager::filterByFileTypes(const std::optional<QList<qint64>> &fileTypes)
{
    m_filter.fileTypes = fileTypes;
    rebuildAndNotify();
}

void AFFileListManager::searchWithKeyword(const QString &keyword)
{
    m_filter.keyword = keyword;
    rebuildAndNotify();
}

void AFFileListManager::clearFilters()
{
    m_filter = AFFileListFilter();
    rebuildAndNotify();
}

void AFFileListManager::applyFiltersAndSort()
{
    // Starts from all loaded records each time, so loosening a filter brings records back without
    // a new request.
    m_currentFiles = sortFiles(AFFilterFileList(m_originalFiles, m_filter));
}

AFFileNodeList AFFileListManager::sortFiles(const AFFileNodeList &files) const
{
    return AFSortFileList(files, m_sortType, m_sortDirection);
}

AFFileListComparator AFFileListManager::comparatorForCurrentSort() const
{
    return AFFileListComparatorFor(m_sortType, m_sortDirection);
}

void AFFileListManager::rebuildAndNotify()
{
    applyFiltersAndSort();
    postDidUpdate();
}

void AFFileListManager::postDidUpdate()
{
    platform::NotificationCenter::defaultCenter().post(AFFileListDidUpdateNotification, this,
                                                       {{QStringLiteral("files"), QVariant::fromValue(m_currentFiles)}});
}

// ---- queries -----------------------------------------------------------------------------------

AFFileNodePtr AFFileListManager::fileAtIndex(quint64 index) const
{
    // The index is unsigned, so a -1 converted by the caller becomes a huge value and gives
    // nullptr.
    return index < quint64(m_currentFiles.size()) ? m_currentFiles.at(qsizetype(index)) : nullptr;
}

qint64 AFFileListManager::indexOfFile(const AFFileNodePtr &file) const
{
    const qsizetype index = file ? m_currentFiles.indexOf(file) : -1;
    // Callers must compare with kNotFound, the largest qint64; a test for a negative index would
    // not work.
    return index < 0 ? kNotFound : qint64(index);
}

bool AFFileListManager::containsFile(const AFFileNodePtr &file) const
{
    return file && m_currentFiles.contains(file);
}

// ---- changes to the loaded records -------------------------------------------------------------

void AFFileListManager::addFiles(const AFFileNodeList &files)
{
    if (files.isEmpty())
        return;
    // Paging is not told of added records, and the next page 0 answer replaces them with the rest.
    m_originalFiles += files;
    rebuildAndNotify();
}

void AFFileListManager::removeFiles(const AFFileNodeList &files)
{
    if (files.isEmpty())
        return;
    for (const auto &file : files)
        m_originalFiles.removeAll(file);
    rebuildAndNotify();
}

void AFFileListManager::updateFiles(const AFFileNodeList &files)
{
    if (files.isEmpty())
        return;
    for (const auto &file : files) {
        const qsizetype index = file ? m_originalFiles.indexOf(file) : -1;
        if (index >= 0)
            m_originalFiles[index] = file;
    }
    rebuildAndNotify();
}
