/*
 * Shows the failed children of a folder task in a window and sends the chosen ones back to the
 * transfer manager. The static entry point creates a controller, which owns its window, and parks
 * it in a process-wide list; the table adapter reads its rows straight from the controller's
 * model. Both retry buttons meet in performRetryForFiles, which resets the children before the
 * manager runs them and then closes the window. The window's Close event reaches the event filter,
 * which takes the controller off the list and has it deleted later.
 */
#include "transfer/windows/AFTransferErrorDetailController.h"

#include "platform/ui/alert.h"
#include "platform/ui/frame.h"
#include "platform/ui/modal.h"
#include "transfer/AFTransferManager.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using namespace platform::ui;

// The table's rows as the model gives them; values only, no editing.
class AFTransferErrorTableModel : public QAbstractTableModel {
public:
    explicit AFTransferErrorTableModel(const AFTransferErrorDetailModel &model, QObject *parent)
        : QAbstractTableModel(parent), m_model(model) {}

    // A valid parent would ask for rows below a cell; a flat table has none, so the answer is 0.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : int(m_model.rowCount()); }
    int columnCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(AFTransferErrorDetailModel::columns().size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The tooltip gives the same text as the cell, so a text cut off by a narrow column can
        // still be read in full.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const QString text = m_model.cellText(index.row(), AFTransferErrorDetailModel::columns().at(index.column()).identifier);
        // A null string means there is no such cell and becomes an invalid variant; an empty but
        // non-null text would still be passed on.
        return text.isNull() ? QVariant() : QVariant(text);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The range check must come before at(), which requires a valid index.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
            || section >= AFTransferErrorDetailModel::columns().size())
            return {};
        return AFTransferErrorDetailModel::columns().at(section).title;
    }
    void reload()
    {
        // Nothing changes between the two calls: the reset alone makes the attached view ask for
        // all rows again, and it also drops the view's selection.
        beginResetModel();
        endResetModel();
    }

private:
    // A reference to the controller's member, not a copy. The controller's destructor deletes the
    // window with its view before the members go, so no view reads rows from a model that is gone.
    const AFTransferErrorDetailModel &m_model;
};

namespace {

constexpr int kButtonBarHeight = 50;
constexpr int kMargin = 10;
constexpr int kButtonInset = 20;
constexpr int kRowHeight = 22;

// Never destroyed: windows must not be deleted after the application object is gone at exit.
std::vector<std::unique_ptr<AFTransferErrorDetailController>> &openControllers()
{
    static auto *controllers = new std::vector<std::unique_ptr<AFTransferErrorDetailController>>();
    return *controllers;
}

// Blocks until the alert is answered and returns its response. Buttons are added in list order, so
// the confirming title has to come first for callers that compare with AlertFirstButtonReturn.
int runAlert(const QString &message, const QString &informative, const QStringList &buttons)
{
    Alert alert;
    alert.setMessageText(message);
    alert.setInformativeText(informative);
    alert.setAlertStyle(AlertStyle::Informational);
    for (const QString &title : buttons)
        alert.addButtonWithTitle(title);
    return alert.runModal();
}

// The button has no parent yet; adding it to the button bar's layout hands it to that widget.
QPushButton *makeButton(const QString &objectName, const QString &title)
{
    auto *button = new QPushButton(title);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

} // namespace

void AFTransferErrorDetailController::showErrorDetailForTask(const AFTransferTaskPtr &task)
{
    // A null task or one that is not a folder is ignored without a message.
    if (!task || task->itemType() != AFTransferTask::Folder)
        return;
    if (task->failedChildFiles().isEmpty()) {
        runAlert(QStringLiteral("没有发现错误文件"), QStringLiteral("该文件夹任务中没有失败的文件。"), {QStringLiteral("确定")});
        return;
    }
    auto controller = std::make_unique<AFTransferErrorDetailController>(task);
    // Taken before the move below, which leaves the unique pointer empty.
    AFTransferErrorDetailController *shown = controller.get();
    openControllers().push_back(std::move(controller));
    shown->m_window->show();
    shown->m_window->raise();
    shown->m_window->activateWindow();
}

QList<AFTransferErrorDetailController *> AFTransferErrorDetailController::activeControllers()
{
    QList<AFTransferErrorDetailController *> list;
    // The list keeps ownership; a pointer handed out here goes stale after its window closes.
    for (const auto &controller : openControllers())
        list.append(controller.get());
    return list;
}

AFTransferErrorDetailController::AFTransferErrorDetailController(const AFTransferTaskPtr &task) : m_model(task)
{
    // The order matters: the layout needs the window, and loading needs the table and its adapter.
    // The rows themselves were already fixed when m_model was built.
    setupWindow();
    setupUI();
    loadErrorData();
}

AFTransferErrorDetailController::~AFTransferErrorDetailController()
{
    // The window has no parent, so it is deleted here. The filter goes first, so that the dying
    // window sends no more events to this controller.
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window;
    }
}

void AFTransferErrorDetailController::setupWindow()
{
    // CustomizeWindowHint turns off the default title bar buttons, so only the hints named here
    // apply: title, close and maximize, but no minimize.
    m_window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                        | Qt::WindowMaximizeButtonHint);
    m_window->setObjectName(QStringLiteral("errorDetailWindow"));
    m_window->resize(800, 500);
    m_window->setMinimumSize(600, 400);
    // A first title without a count; loadErrorData replaces it with the one that has the count.
    m_window->setWindowTitle(AFTransferErrorDetailModel::windowTitle(m_model.task() ? m_model.task()->taskName() : QString()));
    centerWindow(m_window);
    // This is how the controller learns of a close, whether it comes from the title bar or from
    // closeWindow.
    m_window->installEventFilter(this);
}

void AFTransferErrorDetailController::setupUI()
{
    auto *content = new QVBoxLayout(m_window);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);

    m_errorTableView = new QTableView;
    m_errorTableView->setObjectName(QStringLiteral("errorTableView"));
    m_errorTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_errorTableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_errorTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_errorTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_errorTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_errorTableView->setAlternatingRowColors(true);
    m_errorTableView->setShowGrid(false);
    m_errorTableView->setWordWrap(false);
    m_errorTableView->verticalHeader()->hide();
    m_errorTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Gives fixed rows of 22 + 2 = 24 pixels.
    m_errorTableView->verticalHeader()->setDefaultSectionSize(kRowHeight + 2);
    m_tableModel = new AFTransferErrorTableModel(m_model, this);
    m_errorTableView->setModel(m_tableModel);
    setupTableColumns();
    // Must follow setModel, which gives the view its selection model; before that there is none to
    // connect to.
    connect(m_errorTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });

    auto *tableArea = new QVBoxLayout;
    tableArea->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    tableArea->addWidget(m_errorTableView);
    // The stretch of 1 gives spare height to the table, while the button bar keeps its 50 pixels.
    content->addLayout(tableArea, 1);

    auto *buttonBar = new QWidget;
    buttonBar->setObjectName(QStringLiteral("buttonBar"));
    buttonBar->setFixedHeight(kButtonBarHeight);
    auto *buttons = new QHBoxLayout(buttonBar);
    buttons->setContentsMargins(kButtonInset, 0, kButtonInset, 0);
    buttons->setSpacing(kButtonInset);
    m_retryButton = makeButton(QStringLiteral("retryButton"), QStringLiteral("重试所有失败文件"));
    m_retrySelectedButton = makeButton(QStringLiteral("retrySelectedButton"), QStringLiteral("重试选中文件"));
    // Nothing is selected at the start; the selection signal enables the button later.
    m_retrySelectedButton->setEnabled(false);
    m_closeButton = makeButton(QStringLiteral("closeButton"), QStringLiteral("关闭"));
    buttons->addWidget(m_retryButton, 0, Qt::AlignVCenter);
    buttons->addWidget(m_retrySelectedButton, 0, Qt::AlignVCenter);
    // Takes up the free width, which pushes the close button to the right edge.
    buttons->addStretch(1);
    buttons->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    content->addWidget(buttonBar);

    connect(m_retryButton, &QPushButton::clicked, this, [this] { retryAllFailedFiles(); });
    connect(m_retrySelectedButton, &QPushButton::clicked, this, [this] { retrySelectedFiles(); });
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeWindow(); });
}

void AFTransferErrorDetailController::setupTableColumns()
{
    QHeaderView *header = m_errorTableView->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setHighlightSections(false);
    const auto &columns = AFTransferErrorDetailModel::columns();
    // The header has one minimum for all its sections, so it gets the smallest: of 100, 150, 80
    // and 200 that is 80. The larger minimums are kept by the handler below.
    int smallest = columns.first().minimumWidth;
    for (int i = 0; i < columns.size(); ++i) {
        header->resizeSection(i, columns.at(i).width);
        smallest = std::min(smallest, columns.at(i).minimumWidth);
    }
    header->setMinimumSectionSize(smallest);
    // A column is never narrower than its own minimum.
    connect(header, &QHeaderView::sectionResized, this, [header](int index, int, int size) {
        // Dragging the path column to 120 passes the header's limit of 80 but not the column's own
        // 150, so it is set back to 150. That call emits the signal again, now with a size that is
        // large enough, and the handler stops there.
        const auto &all = AFTransferErrorDetailModel::columns();
        if (index >= 0 && index < all.size() && size < all.at(index).minimumWidth)
            header->resizeSection(index, all.at(index).minimumWidth);
    });
}

void AFTransferErrorDetailController::loadErrorData()
{
    m_tableModel->reload();
    m_errorTableView->viewport()->update();
    m_window->setWindowTitle(AFTransferErrorDetailModel::loadedWindowTitle(
        m_model.task() ? m_model.task()->taskName() : QString(), m_model.rowCount()));
}

void AFTransferErrorDetailController::tableViewSelectionDidChange()
{
    // selectedRows gives one index for each fully selected row, so a row counts once and not once
    // per column.
    const qint64 selected = m_errorTableView->selectionModel()->selectedRows().size();
    m_retrySelectedButton->setEnabled(AFTransferErrorDetailModel::retrySelectedEnabled(selected));
}

void AFTransferErrorDetailController::retryAllFailedFiles()
{
    // A copy of the list, held while the alert runs its own event loop, so the number in the
    // question and the files retried agree.
    const AFFileNodeList files = m_model.files();
    const int response = runAlert(QStringLiteral("重试所有失败文件"), AFTransferErrorDetailModel::retryAllQuestion(files.size()),
                                  {QStringLiteral("重试"), QStringLiteral("取消")});
    if (response == AlertFirstButtonReturn)
        performRetryForFiles(files);
}

void AFTransferErrorDetailController::retrySelectedFiles()
{
    QList<qint64> rows;
    // The selection may give rows in the order they were clicked; filesAtRows sorts them.
    for (const QModelIndex &index : m_errorTableView->selectionModel()->selectedRows())
        rows.append(index.row());
    // The method is public, so it can be called with nothing selected even though the button is
    // disabled then.
    if (rows.isEmpty())
        return;
    const AFFileNodeList files = m_model.filesAtRows(rows);
    const int response = runAlert(QStringLiteral("重试选中文件"), AFTransferErrorDetailModel::retrySelectedQuestion(files.size()),
                                  {QStringLiteral("重试"), QStringLiteral("取消")});
    if (response == AlertFirstButtonReturn)
        performRetryForFiles(files);
}

void AFTransferErrorDetailController::performRetryForFiles(const AFFileNodeList &files)
{
    const AFTransferTaskPtr task = m_model.task();
    if (task) {
        // The reset comes before the manager call, so the retry starts with children that are
        // waiting and carry no old error.
        AFTransferErrorDetailModel::resetChildrenForRetry(*task, files);
        // Only these children run again; the other failed ones stay failed.
        AFTransferManager::sharedManager()->retryFolderDownloadTask(task, AFTransferErrorDetailModel::fileIDsOf(files));
    }
    runAlert(QStringLiteral("重试已开始"), AFTransferErrorDetailModel::retryStartedText(files.size()), {QStringLiteral("确定")});
    // Runs after the message is dismissed. The controller is only deleted later from the event
    // loop, so returning through this method is still valid.
    closeWindow();
}

void AFTransferErrorDetailController::closeWindow()
{
    // The pointer turns null if the window is deleted elsewhere. The Close event sent here does
    // the rest of the cleanup.
    if (m_window)
        m_window->close();
}

bool AFTransferErrorDetailController::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the base class returns false, so the window still handles the event and hides
    // itself. Deleting it is left to the controller's destructor.
    if (watched == m_window && event->type() == QEvent::Close)
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void AFTransferErrorDetailController::windowWillClose()
{
    // Released once the close has been handled: the controller may be on the stack right now.
    auto &controllers = openControllers();
    // A controller that is not in the list, because it was created directly or has already left,
    // is not touched.
    for (auto it = controllers.begin(); it != controllers.end(); ++it) {
        if (it->get() == this) {
            // Released before the erase, which would otherwise delete the controller in the middle
            // of its own event filter.
            AFTransferErrorDetailController *leaving = it->release();
            controllers.erase(it);
            leaving->deleteLater();
            return;
        }
    }
}
