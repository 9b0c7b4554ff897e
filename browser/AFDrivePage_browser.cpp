/*
 * Builds the drive page's main area and ties the file list to the page. setupFileMainArea stacks
 * the table over the paging bar, routes the table's signals to the page's methods and then lets
 * setupDrivePageFrame add the toolbar, path bar and grid around them. The table pulls its rows and
 * cells through a small adapter that forwards each request to the page. Rows are handed to other
 * code as a copy taken under the page's lock.
 */
#include "browser/AFDrivePage.h"
#include "browser/AFDrivePageActions.h"
#include "mainwindow/AFMainWindowContext.h"

#include "browser/AFBrowserFormatters.h"
#include "browser/AFDriveListColumns.h"
#include "browser/BrowserState.h"
#include "platform/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "ui/AFUITheme.h"

#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBrowser, "halvern.mainwindow.browser")

namespace {
// The page is the data source of its list.
class DriveTableDataSource : public platform::ui::TableViewDataSource {
public:
    explicit DriveTableDataSource(AFDrivePage *window) : m_window(window) {}
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override
    {
        return m_window ? m_window->numberOfRowsInTableView(table) : 0;
    }
    std::unique_ptr<platform::ui::TableCell> cellForTableColumn(platform::ui::TableView *table, const QString &column,
                                                                qint64 row) override
    {
        return m_window ? m_window->tableCellForTableColumn(table, column, row) : nullptr;
    }
    QWidget *viewForTableColumn(platform::ui::TableView *table, const QString &column, qint64 row) override
    {
        return m_window ? m_window->tableViewForTableColumn(table, column, row) : nullptr;
    }
    double heightOfRow(platform::ui::TableView *table, qint64 row) override
    {
        return m_window ? m_window->tableViewHeightOfRow(table, row) : 60;
    }

private:
    // Turns null when the page is destroyed; a table that still asks then gets no rows, no cells
    // and a row height of 60.
    QPointer<AFDrivePage> m_window;
};

} // namespace

void AFDrivePage::setupFileMainArea()
{
    // Made without a parent; m_drive.fileMainArea is how other code gets hold of it to place it.
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fileMainArea"));
    platform::ui::Layer::of(view)->setBackgroundColor(AFUITheme::backgroundTertiary());
    // The browser area that the drive list fills; the routers hide it and bring it back.
    auto *browserArea = new QWidget(view);
    browserArea->setObjectName(QStringLiteral("fileBrowserArea"));
    m_drive.fileBrowserArea = browserArea;
    m_drive.fileMainArea = view;

    // The drive list and its paging bar.
    BrowserState &b = browserState();
    auto *layout = new QVBoxLayout(browserArea);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *table = new platform::ui::TableView(browserArea);
    table->setObjectName(QStringLiteral("fileTableView"));
    // The browser state keeps the adapter and the table is handed a bare pointer, so the adapter
    // must not be replaced while this table still uses it.
    b.tableDataSource = std::make_unique<DriveTableDataSource>(this);
    table->setDataSource(b.tableDataSource.get());
    // The name column takes the width the fixed columns leave, but stays wide enough to read names:
    // when the detail panel leaves too little room the list scrolls sideways.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The fixed columns take 30 + 100 + 100 + 150 = 380, so with the name column at its minimum of
    // 240 the list needs 620 before it has to scroll sideways.
    table->setColumns({{QStringLiteral("checkbox"), QString(), 30},
                       {QStringLiteral("name"), QStringLiteral("文件名"), kDriveNameColumnMinimumWidth, true},
                       {QStringLiteral("size"), QStringLiteral("大小"), 100},
                       {QStringLiteral("type"), QStringLiteral("种类"), 100},
                       {QStringLiteral("date"), QStringLiteral("修改时间"), 150}});
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalGridColor(platform::ui::separatorColor());
    connect(table, &platform::ui::TableView::action, this, [this](qint64 row, int column) { tableViewSingleClick(row, column); });
    connect(table, &platform::ui::TableView::doubleAction, this, [this] { tableViewDoubleClick(); });
    connect(table, &platform::ui::TableView::columnClicked, this,
            [this, table](const QString &column) { tableViewDidClickTableColumn(table, column); });
    connect(table, &platform::ui::TableView::selectionDidChange, this, [this, table] { tableViewSelectionDidChange(table); });
    connect(table, &platform::ui::TableView::visibleRowsChanged, this, [this] { tableViewDidScroll(); });
    layout->addWidget(table, 1);
    auto *pagination = new QWidget(browserArea);
    pagination->setObjectName(QStringLiteral("paginationView"));
    layout->addWidget(pagination);
    // Recorded before setupDrivePageFrame runs, which looks both up here: it places the grid after
    // the table, hides the paging bar and makes the select-all checkbox only when there is a
    // table.
    b.fileTableView = table;
    b.paginationView = pagination;
    // These hooks do nothing while no actions are attached, so setActions has to come before this
    // method for the keys, menu and drops to be installed here.
    actions().installFileListKeys(table);
    // The context menu and file drops of the file actions (fileactions/).
    actions().setupFileTableContextMenu();
    actions().setupDragUploadSupportForTableView(table);
    // Toolbar, path bar, grid place and the list's select-all checkbox.
    setupDrivePageFrame();
    actions().setupDetailExpandButton();
}

QVariantList AFDrivePage::fileDataArray()
{
    // The mutex is not recursive: calling this while holding rowsLock() on the same thread would
    // deadlock. The returned list is the caller's own, so later changes to the page's rows do not
    // reach it.
    QMutexLocker locker(&m_lock);
    return m_browser.fileDataArray ? *m_browser.fileDataArray : QVariantList();
}

QString AFDrivePage::formatFileSize(qint64 bytes)
{
    return AFBrowserFormatters::formatFileSize(bytes);
}
