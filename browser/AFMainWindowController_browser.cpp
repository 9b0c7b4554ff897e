/*
 * Builds the main area with its file table and paging bar and connects the table to the window.
 * The table pulls rows, cells and heights through a small data source object and sends clicks,
 * selection changes and scrolling back as signals that end in the window's own methods.
 * BrowserState keeps the table, the bar and the data source, where later steps find them. The
 * label area's visibility and the sidebar's width are handled here as well.
 */
#include "mainwindow/AFMainWindowController.h"

#include "browser/BrowserState.h"
#include "platform/notification_center.h"
#include "platform/ui/layer.h"
#include "platform/ui/table_view.h"
#include "ui/AFUITheme.h"

#include <QLoggingCategory>
#include <QVBoxLayout>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBrowser, "halvern.mainwindow.browser")

namespace {

// The window is the data source of its tables.
class WindowTableDataSource : public platform::ui::TableViewDataSource {
public:
    explicit WindowTableDataSource(AFMainWindowController *window) : m_window(window) {}
    qint64 numberOfRowsInTableView(platform::ui::TableView *table) override
    {
        return m_window ? m_window->numberOfRowsInTableView(table) : 0;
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
    // Becomes null when the window is destroyed. A table that still asks for data then gets no
    // rows, no cell widget and a height of 60.
    QPointer<AFMainWindowController> m_window;
};

} // namespace

void AFMainWindowController::setupFileSidebar()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fileSidebarView"));
    platform::ui::Layer::of(view)->setBackgroundColor(AFUITheme::backgroundCard());
    m_drive.fileSidebarView = view;
    m_browser.isTagsVisible = false;
}

void AFMainWindowController::setupFileMainArea()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fileMainArea"));
    platform::ui::Layer::of(view)->setBackgroundColor(AFUITheme::backgroundTertiary());
    m_drive.fileMainArea = view;

    // The drive list and its paging bar.
    BrowserState &b = browserState();
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *table = new platform::ui::TableView(view);
    table->setObjectName(QStringLiteral("fileTableView"));
    // BrowserState holds the data source and the table is handed a bare pointer, so the object
    // must stay there for as long as the table may ask for rows.
    b.tableDataSource = std::make_unique<WindowTableDataSource>(this);
    table->setDataSource(b.tableDataSource.get());
    // The checkbox column has to stay first: setupDrivePageFrame lays the select-all box over
    // header section 0.
    table->setColumns({{QStringLiteral("checkbox"), QString(), 40},
                       {QStringLiteral("name"), QStringLiteral("文件名"), 360},
                       {QStringLiteral("size"), QStringLiteral("大小"), 100},
                       {QStringLiteral("type"), QStringLiteral("种类"), 100},
                       {QStringLiteral("date"), QStringLiteral("修改时间"), 150}});
    // Qt drops these connections when the table or the window is destroyed, which is what lets the
    // lambdas hold both as bare pointers.
    connect(table, &platform::ui::TableView::action, this, [this](qint64 row, int column) { tableViewSingleClick(row, column); });
    connect(table, &platform::ui::TableView::doubleAction, this, [this] { tableViewDoubleClick(); });
    connect(table, &platform::ui::TableView::columnClicked, this,
            [this, table](const QString &column) { tableViewDidClickTableColumn(table, column); });
    connect(table, &platform::ui::TableView::selectionDidChange, this, [this, table] { tableViewSelectionDidChange(table); });
    connect(table, &platform::ui::TableView::visibleRowsChanged, this, [this] { tableViewDidScroll(); });
    layout->addWidget(table, 1);
    auto *pagination = new QWidget(view);
    pagination->setObjectName(QStringLiteral("paginationView"));
    pagination->setFixedHeight(50);
    layout->addWidget(pagination);
    b.fileTableView = table;
    b.paginationView = pagination;
}

void AFMainWindowController::hideTagsArea()
{
    // The flag is cleared even when the container has not been created yet.
    m_browser.isTagsVisible = false;
    if (m_browser.tagsContainer)
        m_browser.tagsContainer->hide();
}

void AFMainWindowController::windowDidResize(const platform::Notification &)
{
    // The width is set only when it differs, so an unchanged sidebar causes no further layout work
    // while the window is being resized.
    if (m_drive.fileSidebarView && m_drive.fileSidebarView->width() != int(m_drive.sidebarWidth))
        m_drive.fileSidebarView->setFixedWidth(int(m_drive.sidebarWidth));
}
