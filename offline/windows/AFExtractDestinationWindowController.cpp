/*
 * Runs the window in which the user browses folders and submits an extraction into the one being
 * shown. Opening, entering and going back all end in loadFolderList, whose reply passes through
 * showFolders to rebuild the rows; the rows' handlers then call back into selection and
 * navigation. The navigator holds the position, and its tickets drop replies that a later request
 * has overtaken. Closing the window by any route reaches eventFilter, which sets m_closed and
 * schedules the controller's deletion, so the controller must live on the heap and callbacks check
 * both its pointer and that flag.
 */
#include "offline/windows/AFExtractDestinationWindowController.h"

#include "files/AFFileOperationManager.h"
#include "offline/AFCloudExtractManager.h"
#include "offline/windows/AFClickableRowView.h"
#include "offline/windows/AFFloatingWindowPresenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/notice_alert.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

Q_LOGGING_CATEGORY(lcExtractDestination, "halvern.offline.windows.destination")

namespace destinationRules = AFExtractDestinationRules;

namespace {

constexpr int kWindowWidth = 600;
constexpr int kWindowHeight = 500;
constexpr int kTopRowHeight = 28;
constexpr int kPathHeight = 18;
constexpr int kBottomButtonHeight = 32;
const QString kExtractTitle = QStringLiteral("解压到这里");

void log(const QString &text) { qCInfo(lcExtractDestination).noquote() << text; }

QPushButton *makeButton(QWidget *parent, const QString &objectName, const QString &title, int width)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFixedWidth(width);
    button->setFont(platform::ui::systemFont(13));
    button->setAutoDefault(false);
    return button;
}

} // namespace

AFExtractDestinationWindowController::AFExtractDestinationWindowController(
    const QString &pickCode, const QList<AFExtractFileInfoPtr> &selectedFiles, const QString &currentPath)
    : m_pickCode(pickCode), m_selectedFiles(selectedFiles),
      m_currentPath(currentPath.isEmpty() ? QStringLiteral("/") : currentPath)
{
    setupUI();
}

// The window has no parent widget, so the controller has to delete it; its child widgets go with
// it.
AFExtractDestinationWindowController::~AFExtractDestinationWindowController() { delete m_window; }

void AFExtractDestinationWindowController::setupUI()
{
    m_window = new QWidget(nullptr,
                           Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint
                               | Qt::CustomizeWindowHint);
    m_window->setObjectName(QStringLiteral("extractDestinationWindow"));
    m_window->setWindowTitle(QStringLiteral("解压到"));
    m_window->resize(kWindowWidth, kWindowHeight);
    m_window->setMinimumSize(500, 400);
    // The window is a plain QWidget, so Escape, resizing and closing are handled in eventFilter
    // instead of in overrides.
    m_window->installEventFilter(this);

    m_backButton = makeButton(m_window, QStringLiteral("backButton"), QStringLiteral("⬅️ 返回"), 80);
    m_backButton->setEnabled(false);
    connect(m_backButton, &QPushButton::clicked, this, [this] { backAction(); });

    m_searchField = new QLineEdit(m_window);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("搜索文件夹"));
    m_searchField->setFont(platform::ui::systemFont(13));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { searchAction(); });

    m_pathLabel = new QLabel(QStringLiteral("根目录"), m_window);
    m_pathLabel->setObjectName(QStringLiteral("pathLabel"));
    m_pathLabel->setFont(platform::ui::systemFont(12));
    QPalette pathPalette = m_pathLabel->palette();
    pathPalette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
    m_pathLabel->setPalette(pathPalette);

    m_scrollView = new QScrollArea(m_window);
    m_scrollView->setObjectName(QStringLiteral("scrollView"));
    m_scrollView->setFrameShape(QFrame::StyledPanel);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The container's size is set by hand: its width in layoutViews, its width and height in
    // updateFolderListDisplay. A resizable widget would be stretched to the viewport instead.
    m_scrollView->setWidgetResizable(false);
    m_folderListContainer = new QWidget;
    m_folderListContainer->setObjectName(QStringLiteral("folderListContainer"));
    m_folderListContainer->setAutoFillBackground(true);
    QPalette containerPalette = m_folderListContainer->palette();
    containerPalette.setColor(QPalette::Window, platform::ui::controlBackgroundColor());
    m_folderListContainer->setPalette(containerPalette);
    // The scroll area takes ownership of the container, which was created without a parent.
    m_scrollView->setWidget(m_folderListContainer);
    // Below the last row the list shows the same background as the rows' container.
    m_scrollView->viewport()->setAutoFillBackground(true);
    m_scrollView->viewport()->setPalette(containerPalette);

    m_createFolderButton
        = makeButton(m_window, QStringLiteral("createFolderButton"), QStringLiteral("新建文件夹"), 100);
    connect(m_createFolderButton, &QPushButton::clicked, this, [this] { createFolderAction(); });
    m_cancelButton = makeButton(m_window, QStringLiteral("cancelButton"), QStringLiteral("关闭"), 80);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    m_extractButton = makeButton(m_window, QStringLiteral("extractButton"), kExtractTitle, 100);
    m_extractButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(0,122,255); }"
                                                  "QPushButton:disabled { color: rgba(0,122,255,0.45); }"));
    connect(m_extractButton, &QPushButton::clicked, this, [this] { extractAction(); });
    for (QPushButton *button : {m_createFolderButton, m_cancelButton, m_extractButton})
        button->setFixedHeight(kBottomButtonHeight);
    // This has to come after the widgets are created, because layoutViews uses them without null
    // checks.
    layoutViews();
}

// Places everything by fixed margins from the window's size. At 600 × 500 the path starts at 15 +
// 28 + 10 = 53, the list at 53 + 18 + 10 = 81 and the buttons at 500 - 20 - 32 = 448, which leaves
// the list 448 - 20 - 81 = 347 high. The extract button sits at x = 390 and the close button at x
// = 500.
void AFExtractDestinationWindowController::layoutViews()
{
    const int w = m_window->width();
    const int h = m_window->height();
    m_backButton->setGeometry(20, 15, 80, kTopRowHeight);
    m_searchField->setGeometry(w - 20 - 200, 15, 200, kTopRowHeight);
    const int pathTop = 15 + kTopRowHeight + 10;
    m_pathLabel->setGeometry(20, pathTop, w - 40, kPathHeight);
    const int buttonsTop = h - 20 - kBottomButtonHeight;
    const int scrollTop = pathTop + kPathHeight + 10;
    m_scrollView->setGeometry(20, scrollTop, w - 40, std::max(0, buttonsTop - 20 - scrollTop));
    m_createFolderButton->move(20, buttonsTop);
    m_cancelButton->move(w - 20 - 80, buttonsTop);
    m_extractButton->move(w - 20 - 80 - 10 - 100, buttonsTop);
    // The rows follow the scroll view's width.
    const int rowWidth = m_scrollView->viewport()->width();
    m_folderListContainer->resize(rowWidth, m_folderListContainer->height());
    // The map holds labels as well as rows, and the cast picks out the rows. Each label follows
    // its row through the row's own resizeEvent.
    for (auto it = m_rowViews.cbegin(); it != m_rowViews.cend(); ++it)
        if (auto *row = qobject_cast<AFClickableRowView *>(it.value().data()))
            row->resize(rowWidth, destinationRules::kRowHeight);
}

void AFExtractDestinationWindowController::showWindowWithCompletion(Completion completion)
{
    // Held until a successful submission is confirmed. Closing the window before that drops it
    // uncalled.
    m_completionBlock = std::move(completion);
    AFPresentFloatingWindow(m_window);
    loadFolderList();
}

// ---- listing ------------------------------------------------------------------------------------

void AFExtractDestinationWindowController::loadFolderList()
{
    // Taking a ticket outdates the earlier ones, so the navigator must already have moved when
    // this runs: the ticket copies its current directory ID.
    const destinationRules::Navigator::Ticket ticket = m_navigator.nextTicket();
    log(QStringLiteral("[解压目录] 加载文件夹 - %1").arg(ticket.directoryID));
    QPointer<AFExtractDestinationWindowController> self(this);
    AFFileOperationManager::sharedManager()->getFileListInDirectory(
        ticket.directoryID, 0, 1000, QStringLiteral("file_name"), true, 0,
        [self, ticket](const AFFileNodeList &files, qint64, const platform::OptionalError &error) {
            // The window may close while the request is running. m_closed covers the time between
            // the close and the deferred deletion, and the null pointer covers the time after it.
            if (!self || self->m_closed)
                return;
            // Checked before the error, so a failed request for a folder the user has since left
            // raises no alert.
            if (!self->m_navigator.isCurrent(ticket)) {
                log(QStringLiteral("[解压目录] 丢弃过期的列表 - %1").arg(ticket.directoryID));
                return;
            }
            if (error) {
                platform::ui::runNoticeAlert(platform::ui::AlertStyle::Warning, QStringLiteral("加载文件夹失败"),
                                             error->localizedDescription);
                return;
            }
            self->showFolders(files);
        });
}

void AFExtractDestinationWindowController::showFolders(const AFFileNodeList &records)
{
    m_folderList.clear();
    for (const AFFileNodePtr &node : records)
        if (node && node->isDirectory())
            m_folderList.append(node);
    // The first folder is preselected. With no subfolders the selection falls back to the folder
    // being shown, which is null at the root.
    m_selectedFolder = m_folderList.isEmpty() ? m_navigator.currentDirectory() : m_folderList.first();
    updatePathLabel();
    updateFolderListDisplay();
}

void AFExtractDestinationWindowController::updateFolderListDisplay()
{
    // A rebuild may start inside a row's own mouse handler, since a double click leads to
    // loadFolderList. deleteLater lets that handler finish, while clearing the parent takes the
    // old row out of the container at once.
    for (QWidget *child : m_folderListContainer->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    m_rowViews.clear();
    const qsizetype n = m_folderList.size();
    int width = m_scrollView->width() > 0 ? m_scrollView->viewport()->width() : 560;
    // The container still has its old height here, so the scroll bar may not have appeared yet and
    // its width is subtracted in advance. With a viewport 345 high, 9 rows (315) fit, and 10 rows
    // (350) need the bar.
    if (m_scrollView->width() > 0 && qint64(n) * destinationRules::kRowHeight > m_scrollView->viewport()->height())
        width = m_scrollView->width() - 2 * m_scrollView->frameWidth()
            - m_scrollView->verticalScrollBar()->sizeHint().width();
    for (qsizetype i = 0; i < n; ++i) {
        const AFFileNodePtr folder = m_folderList.at(i);
        auto *row = new AFClickableRowView(m_folderListContainer);
        row->setObjectName(QStringLiteral("row_%1").arg(i));
        row->setFolder(folder);
        row->setRowIndex(i);
        QPointer<AFExtractDestinationWindowController> self(this);
        row->setClickHandler([self](qint64 index, const AFFileNodePtr &clicked) {
            if (self)
                self->selectFolderAtIndex(index, clicked);
        });
        row->setDoubleClickHandler([self](const AFFileNodePtr &clicked) {
            if (self)
                self->enterFolder(clicked);
        });
        row->label()->setText(QStringLiteral("📁 %1").arg(folder->fileName()));
        row->label()->setObjectName(QStringLiteral("label_%1").arg(i));
        row->setGeometry(0, destinationRules::rowTop(i), width, destinationRules::kRowHeight);
        row->show();
        // highlightSelectedRow finds the rows again by these keys, so the "row_" format must stay
        // the same in both places.
        m_rowViews.insert(QStringLiteral("row_%1").arg(i), row);
        m_rowViews.insert(QStringLiteral("label_%1").arg(i), row->label());
    }
    m_folderListContainer->resize(width, int(destinationRules::kRowHeight * n));
    if (!m_selectedFolder)
        return;
    for (qsizetype i = 0; i < n; ++i) {
        // Matched by file ID, not by pointer, so the selection does not depend on being the same
        // object as the list entry.
        if (m_folderList.at(i)->fileID() == m_selectedFolder->fileID()) {
            highlightSelectedRow(i);
            break;
        }
    }
}

// Sets the look of the whole list, not just of one row, because the alternating stripes are
// applied here too and the row selected before must get its stripe back. With index 1 of 4 rows
// the looks are Plain, Selected, Plain, Alternate.
void AFExtractDestinationWindowController::highlightSelectedRow(qint64 index)
{
    for (qsizetype i = 0; i < m_folderList.size(); ++i) {
        auto *row = qobject_cast<AFClickableRowView *>(m_rowViews.value(QStringLiteral("row_%1").arg(i)).data());
        if (!row) {
            log(QStringLiteral("[解压目录] 找不到行视图 - index: %1").arg(i));
            continue;
        }
        using Look = AFClickableRowView::Look;
        // A row whose look stays is not drawn again.
        row->setLook(i == index ? Look::Selected : i % 2 == 0 ? Look::Plain : Look::Alternate);
    }
    m_folderListContainer->update();
    m_scrollView->viewport()->update();
}

void AFExtractDestinationWindowController::updatePathLabel()
{
    m_pathLabel->setText(destinationRules::pathText(m_navigator.pathNames()));
}

// ---- navigation ---------------------------------------------------------------------------------

void AFExtractDestinationWindowController::selectFolderAtIndex(qint64 index, const AFFileNodePtr &folder)
{
    if (index < 0 || index >= m_folderList.size()) {
        log(QStringLiteral("！！！索引超出范围 - index: %1").arg(index));
        return;
    }
    // The folder comes from the row itself; the index serves the range check and the highlight.
    m_selectedFolder = folder;
    updatePathLabel();
    highlightSelectedRow(index);
}

void AFExtractDestinationWindowController::enterFolder(const AFFileNodePtr &folder)
{
    // A null folder or a plain file is refused and leaves the position, the button and the list as
    // they were.
    if (!m_navigator.enter(folder))
        return;
    m_backButton->setEnabled(true);
    loadFolderList();
}

void AFExtractDestinationWindowController::backAction()
{
    if (!m_navigator.back())
        return;
    // Read after the move: stepping out of a first-level folder makes the current folder null,
    // which disables the button.
    m_backButton->setEnabled(m_navigator.canGoBack());
    loadFolderList();
}

void AFExtractDestinationWindowController::searchAction()
{
    log(QStringLiteral("搜索: %1").arg(m_searchField->text()));
}

void AFExtractDestinationWindowController::createFolderAction() { log(QStringLiteral("创建新文件夹")); }

// ---- submitting ---------------------------------------------------------------------------------

void AFExtractDestinationWindowController::extractAction()
{
    // The target is the folder being shown, not the highlighted row. At the root the current
    // folder is null, so the marker supplies the ID "0" and the name used in the confirmation.
    const AFFileNodePtr destination = m_navigator.currentDirectory() ? m_navigator.currentDirectory() : destinationRules::rootMarker();
    // Disabling both buttons prevents a second submission while one is running. eventFilter reads
    // the close button's state too, so Escape does nothing in the meantime.
    m_extractButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    m_extractButton->setText(QStringLiteral("正在解压..."));
    QPointer<AFExtractDestinationWindowController> self(this);
    AFCloudExtractManager::sharedManager()->addExtractFilesToDisk(
        m_pickCode, m_selectedFiles, destination->fileID(), m_currentPath,
        [self, destination](bool success, const platform::OptionalError &error) {
            if (!self || self->m_closed)
                return;
            // An error without a description gets a general text, so the failure alert has
            // something to say. The text is built on success as well, but finishSubmission ignores
            // it then.
            const QString failure = error && !error->localizedDescription.isEmpty()
                ? error->localizedDescription
                : QStringLiteral("提交解压任务失败");
            self->finishSubmission(destination, success, failure);
        });
}

void AFExtractDestinationWindowController::finishSubmission(const AFFileNodePtr &destination, bool success,
                                                            const QString &failure)
{
    // A failure restores the buttons and the title so that the user can submit again; the window
    // and its completion stay in place.
    if (!success) {
        m_extractButton->setEnabled(true);
        m_cancelButton->setEnabled(true);
        m_extractButton->setText(kExtractTitle);
        platform::ui::runNoticeAlert(platform::ui::AlertStyle::Warning, QStringLiteral("解压失败"), failure);
        return;
    }
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(platform::ui::AlertStyle::Informational);
    alert->setMessageText(QStringLiteral("解压任务已提交"));
    alert->setInformativeText(QStringLiteral("文件将解压到: %1").arg(destination->fileName()));
    alert->addButtonWithTitle(QStringLiteral("确定"));
    QPointer<AFExtractDestinationWindowController> self(this);
    // The lambda holds the shared pointer to the alert, which keeps the alert alive after this
    // method returns and until the sheet is answered.
    alert->beginSheetModalForWindow(m_window, [alert, self, destination](int) {
        if (!self)
            return;
        // Moved out before closing, because the close handler clears m_completionBlock. The local
        // copy can then be called once the window has closed.
        Completion completion = std::move(self->m_completionBlock);
        self->m_completionBlock = nullptr;
        self->closeWindow();
        if (completion)
            completion(destination->fileID(), false);
    });
}

void AFExtractDestinationWindowController::cancelAction() { closeWindow(); }

// Only asks the window to close. The state change and the cleanup happen when the Close event
// reaches eventFilter, so the title bar's button takes the same path.
void AFExtractDestinationWindowController::closeWindow()
{
    if (m_window)
        m_window->close();
}

bool AFExtractDestinationWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
                if (m_cancelButton->isEnabled())
                    cancelAction();
                // Escape is consumed even when the close button is disabled, so it goes no further
                // during a submission.
                return true;
            }
            break;
        case QEvent::Resize:
            layoutViews();
            break;
        case QEvent::Close:
            // The flag makes the cleanup run once, even if another Close event arrives before the
            // deferred deletion. The deletion is deferred because this object is still handling
            // the window's event, and its destructor deletes that window.
            if (!m_closed) {
                m_closed = true;
                m_completionBlock = nullptr;
                deleteLater();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
