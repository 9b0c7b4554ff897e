#pragma once

#include <QtGlobal>

#include <optional>

// Page bookkeeping of the file-list model: which page the next request asks for, whether another
// page may exist, and whether an answer replaces the loaded records.
//
//   reset → page 0 requested → answer: full page → more pages | short page → none
//                                      failure → the same page is asked again by "load more"
class AFFileListPaging {
public:
    static constexpr qint64 kDefaultPageSize = 100;

    qint64 currentPage() const { return m_currentPage; }
    bool hasMorePages() const { return m_hasMorePages; }
    qint64 pageSize() const { return m_pageSize; }
    void setPageSize(qint64 size) { m_pageSize = size; }

    // A new folder or a refresh: page 0, more pages possible.
    void reset()
    {
        m_currentPage = 0;
        m_hasMorePages = true;
        m_lastRequestFailed = false;
    }

    // The page "load more" asks for: the next one, or the one whose request failed; nullopt once
    // the last page has come.
    std::optional<qint64> nextPageToLoad() const
    {
        if (!m_hasMorePages)
            return std::nullopt;
        return m_lastRequestFailed ? m_currentPage : m_currentPage + 1;
    }
    void pageRequested(qint64 page)
    {
        m_currentPage = page;
        m_lastRequestFailed = false;
    }

    // A page with at least a page's worth of records may be followed by another.
    void pageArrived(qint64 receivedCount)
    {
        m_hasMorePages = receivedCount >= m_pageSize;
        m_lastRequestFailed = false;
    }
    void pageFailed() { m_lastRequestFailed = true; }

    // The first page replaces what was loaded; later pages are appended.
    static bool replacesLoadedRecords(qint64 page) { return page == 0; }

private:
    qint64 m_currentPage = 0;
    bool m_hasMorePages = true;
    qint64 m_pageSize = kDefaultPageSize;
    bool m_lastRequestFailed = false;
};
