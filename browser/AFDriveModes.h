#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QVariantList>

#include <optional>

// Search mode and filter mode of the drive page without widgets: what a typed keyword does, the
// filter codes and their titles, the snapshots that the modes put back, and the tickets that keep
// a late reply off the page.
namespace AFDriveModes {

// Filter codes: the filter button's tag, the window's filter type and the listing's kind.
constexpr qint64 kFilterAll = 0;
constexpr qint64 kFilterStarred = 100;

struct FilterOption {
    qint64 code;
    QString title; // the menu's title
    QString icon;  // the artwork's name
};
// The menu's eight buttons, in order (three to a row).
QList<FilterOption> filterMenuOptions();
// The title of a filter's menu entry: "全部" for any code outside the menu.
QString filterTitle(qint64 code);
// The filter back button's title: "<kind> | 退出筛选", "退出星标" for the starred files.
QString filterBackButtonTitle(qint64 code);
// Where menu button `index` sits in the 270×160 content (top-left origin).
QPoint filterButtonOrigin(int index);

// What the search field's text asks for.
enum class SearchAction { Ignore, ExitSearch, Search };
struct SearchDecision {
    SearchAction action = SearchAction::Ignore;
    QString keyword; // trimmed
};
// `signedInVIP`: nothing when nobody is signed in, else whether the user is a VIP. A keyword of
// one UTF-16 unit is refused for a signed-in user who is not a VIP.
SearchDecision decideSearch(const QString &typed, bool searchModeOn, std::optional<bool> signedInVIP);

// What a mode puts back when it is left.
struct Snapshot {
    QVariantList rows;
    qint64 page = 1;
    qint64 totalPages = 1;
    qint64 totalFileCount = 0;
    QString directoryID; // filter mode only
};

enum class Mode { Search, Filter };

// A reply's claim to the page: it applies only while its mode is on and it is the newest request
// of that mode (same keyword or filter code and page).
struct Ticket {
    Mode mode = Mode::Search;
    quint64 generation = 0;
};

// The modes' state: which is on, what it shows, the snapshots and the request counter.
class State {
public:
    bool isSearchMode() const { return m_search.has_value(); }
    bool isFilterMode() const { return m_filter.has_value(); }
    QString searchKeyword() const { return m_keyword; }
    QString searchDirectoryID() const { return m_searchDirectoryID; }
    qint64 filterType() const { return m_filterType; }

    // Entering a mode keeps the snapshot of the first entry; entering again only changes what
    // the mode shows.
    void enterSearch(const Snapshot &current);
    void setSearch(const QString &keyword, const QString &directoryID);
    void enterFilter(const Snapshot &current, qint64 code);
    // Leaving gives the snapshot back (nothing when the mode was off).
    std::optional<Snapshot> exitSearch();
    std::optional<Snapshot> exitFilter();

    // A ticket for a new request of `mode`; every older ticket of either mode is void.
    Ticket issue(Mode mode);
    // Whether a reply holding `ticket` may still change the page.
    bool isCurrent(const Ticket &ticket) const;
    // Voids every outstanding ticket (the rows were replaced by something else).
    void invalidate() { ++m_generation; }

private:
    std::optional<Snapshot> m_search;
    std::optional<Snapshot> m_filter;
    QString m_keyword;
    QString m_searchDirectoryID;
    qint64 m_filterType = 0;
    quint64 m_generation = 0;
};

} // namespace AFDriveModes
