// The paging bar under the drive list and where its clicks lead.
#include "mainwindow/AFMainWindowController.h"

#include "browser/AFPagingCalculator.h"
#include "browser/BrowserState.h"
#include "platform/ui/alert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

// Rebuilds the paging bar from the page counters in m_browser and turns its clicks into page
// loads. A click on a page number or arrow goes through paginationButtonClicked, a typed number
// through jumpToPage, and both end in goToPage. There the mode flags in browserState() decide
// whether the search loader, the filter loader or the plain directory load fetches the page. The
// counters must be up to date before updatePaginationView runs, since it reads them once while
// building and does not watch them.
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

// Returned without a parent: adding it to the bar's layout makes the bar its parent, which is how
// the next rebuild finds and deletes it.
QLabel *countLabel(qint64 total)
{
    auto *label = new QLabel(QStringLiteral("共 %1 个文件").arg(total));
    label->setObjectName(QStringLiteral("paginationCountLabel"));
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    return label;
}

} // namespace

QList<qint64> AFMainWindowController::calculatePagesToShow() const
{
    return AFPagingCalculator::pagesToShow(m_browser.currentPage, m_browser.totalPages);
}

void AFMainWindowController::updatePaginationView()
{
    BrowserState &b = browserState();
    QWidget *bar = b.paginationView;
    if (!bar)
        return;
    // Only direct children are collected, because deleting a widget also deletes what is nested in
    // it; a recursive list would hold pointers that are already gone.
    qDeleteAll(bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // The old layout must go before the new one is made, as Qt refuses a second layout on a widget
    // that still has one.
    delete bar->layout();
    bar->setVisible(true);
    // One style sheet for the whole bar: parsed once, not per button.
    if (bar->styleSheet().isEmpty())
        bar->setStyleSheet(QStringLiteral(
            "QPushButton[paging=\"true\"] { border: 1px solid palette(mid); border-radius: 4px; }"
            "QPushButton[current=\"true\"] { background: #007AFF; border: 1px solid #007AFF; color: white; }"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(4);
    // Zero pages counts as single-page mode too, so an empty listing shows just the total and no
    // buttons or jump field.
    if (m_browser.totalPages <= 1) {
        layout->addWidget(countLabel(m_browser.totalFileCount));
        layout->addStretch(1);
        qCInfo(lcBrowser).noquote() << QStringLiteral("[分页] 显示文件总数：%1 个文件（单页模式）").arg(m_browser.totalFileCount);
        return;
    }
    // The tag is the page number itself for a page button and one of the AFPagingCalculator
    // constants for an arrow. The "paging" property is what the bar's style sheet selects on.
    auto button = [this, bar](const QString &title, qint64 tag) {
        auto *b = new QPushButton(title, bar);
        b->setObjectName(QStringLiteral("paginationButton_%1").arg(tag));
        b->setFixedSize(28, 28);
        b->setFlat(true);
        b->setProperty("paging", true);
        connect(b, &QPushButton::clicked, this, [this, tag] { paginationButtonClicked(tag); });
        return b;
    };
    QPushButton *previous = button(QStringLiteral("<"), AFPagingCalculator::kPreviousTag);
    previous->setEnabled(m_browser.currentPage > 1);
    layout->addWidget(previous);
    // Last page number added, 0 before the first. A jump of more than one puts dots in between:
    // for pages 1, 4, 5 the step 4 - 1 = 3 gives dots, while 5 - 4 = 1 gives none.
    qint64 shown = 0;
    for (qint64 page : calculatePagesToShow()) {
        if (shown > 0 && page - shown > 1) {
            auto *dots = new QLabel(QStringLiteral("..."), bar);
            dots->setObjectName(QStringLiteral("paginationEllipsis"));
            dots->setFixedWidth(20);
            layout->addWidget(dots);
        }
        QPushButton *pageButton = button(QString::number(page), page);
        if (page == m_browser.currentPage) {
            // Set before the button is first shown, because Qt does not re-evaluate style sheet
            // selectors by itself when a property changes later.
            pageButton->setProperty("current", true);
        }
        layout->addWidget(pageButton);
        shown = page;
    }
    QPushButton *next = button(QStringLiteral(">"), AFPagingCalculator::kNextTag);
    next->setEnabled(m_browser.currentPage < m_browser.totalPages);
    layout->addWidget(next);
    layout->addSpacing(8);
    layout->addWidget(countLabel(m_browser.totalFileCount));
    layout->addStretch(1);
    auto *field = new QLineEdit(bar);
    field->setObjectName(QStringLiteral("jumpField"));
    field->setPlaceholderText(QStringLiteral("页码"));
    field->setFixedWidth(60);
    layout->addWidget(field);
    layout->addSpacing(4);
    auto *jump = new QPushButton(QStringLiteral("跳转"), bar);
    jump->setObjectName(QStringLiteral("jumpButton"));
    jump->setFixedWidth(50);
    // Guarded pointer, so the click handler does not extend the field's life; if the field is
    // gone, an empty text is passed on, which jumpToPage reads as 0.
    QPointer<QLineEdit> weakField(field);
    connect(jump, &QPushButton::clicked, this, [this, weakField] { jumpToPage(weakField ? weakField->text() : QString()); });
    layout->addWidget(jump);
}

// Page buttons and arrows share this handler. When the calculator finds no page for the tag, the
// click is dropped silently.
void AFMainWindowController::paginationButtonClicked(qint64 tag)
{
    if (const auto page = AFPagingCalculator::pageForButtonTag(tag, m_browser.currentPage, m_browser.totalPages))
        goToPage(*page);
}

void AFMainWindowController::jumpToPage(const QString &typedPage)
{
    const qint64 page = typedPage.trimmed().toLongLong(); // not a number reads as 0
    // A number too large for 64 bits has also become 0 by now, while " 7 " has become 7. The check
    // comes before goToPage, which does no range check of its own.
    if (!AFPagingCalculator::isValidJumpPage(page, m_browser.totalPages)) {
        platform::ui::Alert alert;
        alert.setAlertStyle(platform::ui::AlertStyle::Warning);
        alert.setMessageText(QStringLiteral("页码无效"));
        alert.setInformativeText(QStringLiteral("请输入1到%1之间的页码").arg(m_browser.totalPages));
        alert.addButtonWithTitle(QStringLiteral("确定"));
        alert.runModal();
        return;
    }
    goToPage(page);
}

// Expects a page already checked against the total. Asking for the page that is current does
// nothing, so this cannot serve as a reload.
void AFMainWindowController::goToPage(qint64 page)
{
    BrowserState &b = browserState();
    if (page == m_browser.currentPage)
        return;
    // Search is tested before filter and wins if both flags are set. Both branches return before
    // rememberPage, so a page of results is never recorded as the directory's page.
    if (b.isSearchMode) {
        m_browser.currentPage = page;
        if (b.searchPageLoader)
            b.searchPageLoader(page);
        return;
    }
    if (b.isFilterMode) {
        m_browser.currentPage = page;
        if (b.filterPageLoader)
            b.filterPageLoader(page);
        return;
    }
    // Without a directory ID there is no key to remember the page under, but the load below still
    // runs.
    if (!m_browser.currentCloudDirectoryID.isEmpty())
        b.navigation.rememberPage(m_browser.currentCloudDirectoryID, page);
    m_browser.currentPage = page;
    loadDirectoryPage(m_browser.currentCloudDirectoryID, page);
}
