// The paging bar under the drive list and where its clicks lead.
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFPagingCalculator.h"
#include "browser/BrowserState.h"
#include "platform/ui/alert.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

namespace {

QFont systemFont(int size)
{
    QFont font;
    font.setPixelSize(size);
    return font;
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(systemFont(13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    label->setPalette(palette);
    return label;
}

QLabel *countLabel(qint64 total, QWidget *parent)
{
    QLabel *label = secondaryLabel(QStringLiteral("共 %1 个文件").arg(total), parent);
    label->setObjectName(QStringLiteral("paginationCountLabel"));
    return label;
}

// A paging button: 28 × 28, title in 13-point type; the current page's in the system blue with a
// white title, the others on the control background with a separator-coloured border. Drawn by
// the button and its layer (no style sheet to resolve for every button of every rebuild).
platform::ui::Button *pagingButton(const QString &title, qint64 tag, bool current, QWidget *parent)
{
    auto *button = new platform::ui::Button(parent);
    button->setObjectName(QStringLiteral("paginationButton_%1").arg(tag));
    // The button's tag narrows to int, so a click does not read it back: updatePaginationView
    // captures the full 64-bit tag in the action instead.
    button->setTag(int(tag));
    button->setFont(systemFont(13));
    platform::ui::TextAttributes attributes;
    attributes.foregroundColor = current ? QColor(Qt::white) : platform::ui::secondaryLabelColor();
    button->setAttributedTitle(platform::ui::AttributedString(title, attributes));
    button->setFixedSize(28, 28);
    button->setProperty("current", current);
    platform::ui::Layer *layer = platform::ui::Layer::of(button);
    layer->setCornerRadius(4);
    layer->setBorderWidth(1);
    layer->setBackgroundColor(current ? platform::ui::systemBlueColor() : platform::ui::controlBackgroundColor());
    layer->setBorderColor(current ? platform::ui::systemBlueColor() : platform::ui::separatorColor());
    return button;
}

} // namespace

// Depends only on the current page and the page count. updatePaginationView draws the numbers in
// the order given here and turns each jump between neighbours into an ellipsis.
QList<qint64> AFDrivePage::calculatePagesToShow() const
{
    return AFPagingCalculator::pagesToShow(m_browser.currentPage, m_browser.totalPages);
}

// Rebuilds the whole bar from m_browser, and does nothing while there is no bar. goToPage changes
// currentPage without calling this, so the highlighted number stays as it was until something
// rebuilds the bar.
void AFDrivePage::updatePaginationView()
{
    BrowserState &b = browserState();
    QWidget *bar = b.paginationView;
    if (!bar)
        return;
    // Everything is made again from the page state, except the jump field and its button: they
    // are the costliest widgets of the bar and read nothing of it, so they are kept and emptied.
    QPointer<QLineEdit> field = bar->findChild<QLineEdit *>(QStringLiteral("jumpField"), Qt::FindDirectChildrenOnly);
    QPointer<QPushButton> jump = bar->findChild<QPushButton *>(QStringLiteral("jumpButton"), Qt::FindDirectChildrenOnly);
    // The jump widgets survive only as a pair and only when there are several pages. If one of
    // them is missing, the other goes too and both are made anew below.
    const bool keepsJump = m_browser.totalPages > 1 && field && jump;
    // findChildren hands back its own list, so deleting children during the loop does not disturb
    // the iteration.
    for (QWidget *child : bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!keepsJump || (child != field && child != jump))
            delete child;
    }
    // A widget accepts a new layout only once the old one is gone. Deleting a layout leaves its
    // widgets alone, so a kept jump field and button remain children of the bar and are added
    // again further down.
    delete bar->layout();
    bar->setVisible(true);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 0, 16, 0);
    // This gap comes on top of every addSpacing below: 8 + 4 gives 12 before the count, and 4 + 4
    // gives 8 before the jump button.
    layout->setSpacing(4);
    // A count of 0 takes this path as well as a single page. Only the file total is shown, and a
    // jump field left from a longer list has already been deleted above.
    if (m_browser.totalPages <= 1) {
        layout->addWidget(countLabel(m_browser.totalFileCount, bar));
        layout->addStretch(1);
        qCInfo(lcBrowser).noquote() << QStringLiteral("[分页] 显示文件总数：%1 个文件（单页模式）").arg(m_browser.totalFileCount);
        return;
    }
    // The tag is either a page number or one of the two calculator constants for previous and
    // next; paginationButtonClicked tells them apart.
    auto button = [this, bar](const QString &title, qint64 tag, bool current = false) {
        platform::ui::Button *b = pagingButton(title, tag, current, bar);
        b->setAction(this, "paginationButtonClicked:", [this, tag](platform::ui::Button *) { paginationButtonClicked(tag); });
        return b;
    };
    platform::ui::Button *previous = button(QStringLiteral("<"), AFPagingCalculator::kPreviousTag);
    previous->setEnabled(m_browser.currentPage > 1);
    layout->addWidget(previous);
    // Holds the last page drawn, with 0 for none yet, so no ellipsis can precede the first number.
    // For pages 1, 4, 5, 20 the differences are 3, 1 and 15, which puts dots after 1 and after 5
    // but not between 4 and 5.
    qint64 shown = 0;
    for (qint64 page : calculatePagesToShow()) {
        if (shown > 0 && page - shown > 1) {
            QLabel *dots = secondaryLabel(QStringLiteral("..."), bar);
            dots->setObjectName(QStringLiteral("paginationEllipsis"));
            dots->setFixedWidth(20);
            layout->addWidget(dots);
        }
        layout->addWidget(button(QString::number(page), page, page == m_browser.currentPage));
        shown = page;
    }
    platform::ui::Button *next = button(QStringLiteral(">"), AFPagingCalculator::kNextTag);
    next->setEnabled(m_browser.currentPage < m_browser.totalPages);
    layout->addWidget(next);
    layout->addSpacing(8); // 12 after the next button
    layout->addWidget(countLabel(m_browser.totalFileCount, bar));
    layout->addStretch(1);
    // Kept widgets still have the connections from when they were made. Connecting them again on
    // each rebuild would make one click jump several times.
    if (keepsJump) {
        field->clear();
    } else {
        field = new QLineEdit(bar);
        field->setObjectName(QStringLiteral("jumpField"));
        field->setPlaceholderText(QStringLiteral("页码"));
        field->setFont(systemFont(12));
        field->setFixedWidth(60);
        jump = new QPushButton(QStringLiteral("跳转"), bar);
        jump->setObjectName(QStringLiteral("jumpButton"));
        jump->setFont(systemFont(12));
        jump->setFixedWidth(50);
        // The lambda reads the text at the moment of the click, and the guarded pointer covers a
        // field that is already deleted: jumpToPage then gets an empty string.
        QPointer<QLineEdit> weakField(field);
        const auto jumpToTypedPage = [this, weakField] { jumpToPage(weakField ? weakField->text() : QString()); };
        connect(jump, &QPushButton::clicked, this, jumpToTypedPage);
        // Return in the field jumps as the button does.
        connect(field, &QLineEdit::returnPressed, this, jumpToTypedPage);
    }
    layout->addWidget(field);
    layout->addSpacing(4); // 8 before the jump button
    layout->addWidget(jump);
}

// The calculator resolves the tag against the current page and page count at click time, not those
// of when the button was drawn. A tag that gives no page is ignored.
void AFDrivePage::paginationButtonClicked(qint64 tag)
{
    if (const auto page = AFPagingCalculator::pageForButtonTag(tag, m_browser.currentPage, m_browser.totalPages))
        goToPage(*page);
}

// Surrounding spaces are dropped, so " 7 " means page 7, while empty text or a number too large
// for 64 bits becomes 0. A rejected page only brings up the alert: the page state and the typed
// text stay as they are.
void AFDrivePage::jumpToPage(const QString &typedPage)
{
    const qint64 page = typedPage.trimmed().toLongLong(); // not a number reads as 0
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

// Button clicks and typed jumps both end here. The page number is not checked again, so callers
// must pass one within range. Search mode wins over filter mode, and a plain folder is the
// fallback.
void AFDrivePage::goToPage(qint64 page)
{
    BrowserState &b = browserState();
    if (page == m_browser.currentPage)
        return;
    // A search page is not remembered in the navigation, since it is no position within the
    // folder. Without a loader only currentPage changes.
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
    // Remembers the page under the folder's ID. With an empty ID nothing is remembered, but the
    // page is still loaded below.
    if (!m_browser.currentCloudDirectoryID.isEmpty())
        b.navigation.rememberPage(m_browser.currentCloudDirectoryID, page);
    m_browser.currentPage = page;
    loadDirectoryPage(m_browser.currentCloudDirectoryID, page);
}
