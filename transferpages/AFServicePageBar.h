#pragma once

#include <QList>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;
class QWidget;

// The page-number bar of the lists the service pages (recent receives, cloud-download tasks):
// "<", page numbers with "..." where numbers are skipped, ">", the total text and a page-number
// field with "跳转". The list owns its page state and its loader; the bar is rebuilt from that
// state after every reply and moves pages only through the callbacks.
namespace AFServicePageBar {

constexpr qint64 kPreviousTag = -1;
constexpr qint64 kNextTag = -2;
constexpr int kHeight = 44;

struct State {
    qint64 currentPage = 1;
    qint64 totalPages = 0;
    qint64 totalCount = 0;
};

// The receive list's bar, or the cloud-download list's: no background of its own, hidden and empty
// at one page, a 30-high strip with the total inside it, a bordered current page, and the field
// and "跳转" placed straight in the bar.
enum class Look { Receive, CloudDownload };

struct Options {
    Look look = Look::Receive;
    QString totalFormat = QStringLiteral("共 %1 条记录"); // %1: the total count
    std::function<void(qint64 tag)> buttonClicked;          // "<" (-1), ">" (-2) or a page
    std::function<void(const QString &typed)> jumpClicked;  // "跳转" with the field's text
};

// A new bar, hidden, on `container`'s leading, trailing and bottom edges, above its siblings.
QWidget *create(QWidget *container, const QString &objectName, Look look = Look::Receive);
// Throws away the bar's content and builds it again from `state`; shows the bar (the
// cloud-download look leaves it hidden and empty at one page).
void rebuild(QWidget *bar, const State &state, const Options &options);
// The page numbers that get a button, ascending.
QList<qint64> pagesToShow(const State &state);
// The page a click leads to, or 0 when it goes nowhere (previous on the first page, next on the
// last, the current page).
qint64 pageForTag(qint64 tag, const State &state);
// The page a typed jump leads to; 0 when it is outside 1 to the number of pages.
qint64 pageForJump(const QString &typed, const State &state);

} // namespace AFServicePageBar
