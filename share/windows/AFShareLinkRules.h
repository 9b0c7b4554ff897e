#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What the share links page decides without a widget: paging, the list request and its reply, the
// cells' texts and colours, the title icons, the row menu and the replies of the row actions.
// Plain functions, tested on their own.
namespace AFShareLinkRules {

constexpr qint64 kPageSize = 20;
constexpr int kPreviousTag = -1;
constexpr int kNextTag = -2;

// ---- paging --------------------------------------------------------------------------------

// Pages for `count` links, 20 a page (0 links: 0 pages).
qint64 totalPagesFor(qint64 count);
// The page numbers the bar shows: every page up to 7 pages; beyond, the first and last page with
// the four pages at the near end or the current page and its neighbours.
QList<qint64> pagesToShow(qint64 currentPage, qint64 totalPages);
// The page a paging button asks for: previous and next within the pages, a page button its page
// (the current one too); nothing otherwise.
std::optional<qint64> pageForButtonTag(int tag, qint64 currentPage, qint64 totalPages);
// The page a typed jump goes to (its leading integer, 0 without digits, clamped to 1…total), or
// nothing when that is the current page.
std::optional<qint64> jumpTarget(const QString &typed, qint64 currentPage, qint64 totalPages);

// One element of the paging bar, left to right.
struct PagingElement {
    enum class Kind { Previous, Page, Gap, Next };
    Kind kind = Kind::Page;
    QString title; // "<", ">", the page number, "..."
    int tag = 0;   // -1, -2, the page number; 0 for a gap
    bool enabled = true;
    bool selected = false; // the current page
};
// The bar's elements; empty when the bar is hidden (one page or none).
QList<PagingElement> pagingBar(qint64 currentPage, qint64 totalPages);

// ---- the list request and its reply --------------------------------------------------------

// "offset=…&limit=20&order=<sort field>&is_asc=0|1" for a page counted from 1.
QByteArray listQuery(qint64 page, const QString &sortOrder, bool ascending);

struct ListReply {
    enum class Kind {
        ClientError, // the rows empty, the counters stay
        Ignored,     // not JSON, no state or a false state: the page stays as it is
        Loaded,
    };
    Kind kind = Kind::Ignored;
    QList<QVariantMap> rows; // the map entries of "list", in order
    qint64 totalCount = 0;
    qint64 totalPages = 0;
};
ListReply listReply(const std::optional<QByteArray> &body, const platform::OptionalError &error);
// After a loaded reply for `currentPage`: the last page when the list now ends before it (a page
// emptied by a cancel), nothing when the reply stands.
std::optional<qint64> pageToLoadInstead(qint64 currentPage, qint64 totalPages);

// ---- cells ---------------------------------------------------------------------------------

struct Column {
    QString identifier;
    QString title;
    int width = 0;
    int minWidth = 0;
    int maxWidth = 0;
};
const QList<Column> &columns();

// The text colours a cell may set; None leaves the default.
enum class CellColor { None, Label, SecondaryLabel, Red, Orange, Green, Yellow };

struct CellContent {
    QString text;
    CellColor color = CellColor::None;
    QString iconName; // the title column only
};
// The cell of `column` for row record `row`; `now` (seconds since 1970) tells a past expiry.
CellContent cellContent(const QString &column, const QVariantMap &row, qint64 now);

// "正常", "已过期", …; "违规" whenever the offending flag is 1, "未知" outside 0…12.
QString shareStatusText(qint64 state, qint64 haveVioFile);
// "yyyy-MM-dd HH:mm:ss" in the user's time zone.
QString formatTimestamp(double secondsSince1970);
// The icon name of the title cell: several items, a folder, a video by its definition, or the
// file's extension.
QString titleIconName(const QVariantMap &row);

// ---- the row menu and its actions -----------------------------------------------------------

struct MenuItem {
    QString title;
    QByteArray action; // the page's method
    QString icon;      // the icon manager's menu name
    bool checked = false;
    bool enabled = true;
};
QList<MenuItem> menuItems(const QVariantMap &row);

// The text "复制链接" puts on the clipboard, nothing without a link.
std::optional<QString> copyLinkText(const QVariantMap &row);

// "share_code=<escaped>&ignore_warn=0|1&renewal_skip_login=0".
QByteArray reshareBody(const QString &shareCode, bool ignoreWarn);
// "share_code=<escaped>&action=cancel".
QByteArray cancelBody(const QString &shareCode);
// {"share_code": code, "is_no_password": the new value}: 0 when the row has it on, else 1.
QByteArray noPasswordBody(const QString &shareCode, const QVariantMap &row);

// An alert to show: warning style unless informational.
struct Notice {
    QString title;
    QString text;
    bool informational = false;
};

// The renewal check: open the agreement dialog, warn, or end quietly (JSON that is no object).
struct ReshareCheck {
    enum class Kind { Confirm, Alert, Nothing };
    Kind kind = Kind::Nothing;
    Notice notice;
};
ReshareCheck reshareCheck(const std::optional<QByteArray> &body, const platform::OptionalError &error);

// The renewal itself: renewed (under `shareCode`, the new code or the old one), warn, or nothing.
struct Renewal {
    enum class Kind { Renewed, Alert, Nothing };
    Kind kind = Kind::Nothing;
    Notice notice;
    QString shareCode;
};
Renewal renewal(const std::optional<QByteArray> &body, const platform::OptionalError &error, const QString &oldCode);

// Cancelling: a success notice and a reload, or a failure notice.
struct Cancel {
    bool cancelled = false;
    Notice notice;
};
Cancel cancelOutcome(const std::optional<QByteArray> &body, const platform::OptionalError &error);

// The no-password switch reloads only on a JSON object with a true state.
bool noPasswordSwitched(const std::optional<QByteArray> &body, const platform::OptionalError &error);

// A share-information reply: a warning, or the reply's data map (nothing when it is unusable).
struct ShareInfo {
    std::optional<Notice> notice;
    std::optional<QVariantMap> data;
};
ShareInfo shareInfo(const QVariant &reply, const platform::OptionalError &error);
// The row record with every key of `data` added or replaced.
QVariantMap mergedShareInfo(const QVariantMap &row, const QVariantMap &data);

// The file information the agreement dialog gets for a renewal.
QVariantMap reshareFileInfo(const QVariantMap &row);

} // namespace AFShareLinkRules
