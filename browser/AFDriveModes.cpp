/*
 * Holds the rules of search and filter mode apart from any widget. A mode is on exactly while its
 * snapshot is stored: entering stores one, and leaving swaps it out and hands it back. Both modes
 * share one generation counter, which entering, leaving and issuing a ticket all raise. A ticket
 * therefore has to be issued after its mode is entered, or the entry itself makes it void.
 */
#include "browser/AFDriveModes.h"

#include <QPoint>

namespace AFDriveModes {

QList<FilterOption> filterMenuOptions()
{
    return {{0, QStringLiteral("全部"), QStringLiteral("file_filter_all")},
            {1, QStringLiteral("文档"), QStringLiteral("file_filter_doc")},
            {2, QStringLiteral("图片"), QStringLiteral("file_filter_photo")},
            {3, QStringLiteral("音频"), QStringLiteral("file_filter_audio")},
            {4, QStringLiteral("视频"), QStringLiteral("file_filter_video")},
            {5, QStringLiteral("压缩包"), QStringLiteral("file_filter_zip")},
            {6, QStringLiteral("软件"), QStringLiteral("file_filter_app")},
            {99, QStringLiteral("其他"), QStringLiteral("file_filter_doc")}};
}

QString filterTitle(qint64 code)
{
    for (const FilterOption &option : filterMenuOptions()) {
        if (option.code == code)
            return option.title;
    }
    return QStringLiteral("全部");
}

QString filterBackButtonTitle(qint64 code)
{
    if (code == kFilterStarred)
        return QStringLiteral("退出星标");
    return QStringLiteral("%1 | 退出筛选").arg(filterTitle(code));
}

QPoint filterButtonOrigin(int index)
{
    // Index 4 falls in column 1 of row 1, which gives the point (100, 53).
    return {20 + 80 * (index % 3), 20 + 33 * (index / 3)};
}

SearchDecision decideSearch(const QString &typed, bool searchModeOn, std::optional<bool> signedInVIP)
{
    const QString keyword = typed.trimmed();
    if (keyword.isEmpty())
        return {searchModeOn ? SearchAction::ExitSearch : SearchAction::Ignore, keyword};
    // The empty optional is tested first, so nobody being signed in passes before the dereference,
    // and one-unit keywords are then allowed.
    if (!signedInVIP || *signedInVIP || keyword.size() >= 2)
        return {SearchAction::Search, keyword};
    return {SearchAction::Ignore, keyword};
}

void State::enterSearch(const Snapshot &current)
{
    if (!m_search)
        m_search = current;
    ++m_generation;
}

void State::setSearch(const QString &keyword, const QString &directoryID)
{
    m_keyword = keyword;
    m_searchDirectoryID = directoryID.isEmpty() ? QStringLiteral("0") : directoryID;
}

void State::enterFilter(const Snapshot &current, qint64 code)
{
    if (!m_filter)
        m_filter = current;
    m_filterType = code;
    ++m_generation;
}

std::optional<Snapshot> State::exitSearch()
{
    std::optional<Snapshot> out;
    out.swap(m_search);
    m_keyword.clear();
    m_searchDirectoryID.clear();
    ++m_generation;
    return out;
}

std::optional<Snapshot> State::exitFilter()
{
    std::optional<Snapshot> out;
    out.swap(m_filter);
    m_filterType = 0;
    ++m_generation;
    return out;
}

Ticket State::issue(Mode mode)
{
    return {mode, ++m_generation};
}

bool State::isCurrent(const Ticket &ticket) const
{
    if (ticket.generation != m_generation)
        return false;
    // A matching generation is not enough, because issue() hands out tickets without checking that
    // the mode is on.
    return ticket.mode == Mode::Search ? isSearchMode() : isFilterMode();
}

} // namespace AFDriveModes
