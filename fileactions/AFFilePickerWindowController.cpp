/*
 * Runs a modal window for browsing cloud folders page by page and picking items. The model holds
 * the folder, page, rows and selection; the controller sends user input to it and then redraws the
 * table, path, paging and selection line from it. Each listing request carries a load number, and
 * its reply changes the display only if the model accepts it. Confirm, cancel and the close button
 * all lead to one finishing step that reports the result once, ends the modal run and closes the
 * window, after which the picker cannot be shown again.
 */
#include "fileactions/AFFilePickerWindowController.h"

#include "fileactions/AFFileActionDialogs.h"
#include "fileactions/core/AFRenameRules.h"
#include "files/AFFileOperationManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/image.h"
#include "platform/ui/modal.h"
#include "ui/AFIconManager.h"
#include "ui/AFImageCacheManager.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *strip(int height, const QString &name, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(name);
    view->setFixedHeight(height);
    // A plain child widget does not paint its own background, so without this the palette colour
    // set below would not show.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, platform::ui::controlBackgroundColor());
    view->setPalette(palette);
    return view;
}

QLabel *textCell(const QString &text, Qt::Alignment alignment, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setFont(platform::ui::systemFont(13));
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setContentsMargins(8, 0, 8, 0);
    return label;
}

// The row's icon by the rules of the name cell (without the thumbnail, which arrives later).
QPixmap iconFor(const AFFileNodePtr &node)
{
    const AFIconManager &icons = AFIconManager::sharedManager();
    const QSizeF size(30, 30);
    AFIconManager::Image image;
    if (node->isDirectory()) {
        // A folder's icon depends on its name; if that artwork cannot be loaded, the general
        // folder image stands in.
        image = icons.loadSVGIconForFileType(icons.iconNameForFolder(node->fileName()));
        if (image.isNull())
            image = AFIconManager::Image::named(QStringLiteral("folder"));
    } else if (node->isVideo() && node->videoType() > 0) {
        // Videos with a known quality (a type above 0) get the icon of that quality, or the
        // general video icon if that one is missing. A video of type 0 is treated like any other
        // file, by its extension.
        image = icons.loadSVGIconForFileType(AFIconManager::videoQualityIconName(node->videoType()));
        if (image.isNull())
            image = icons.loadSVGIconForFileType(QStringLiteral("other_video"));
    } else {
        QString name = icons.iconNameForExtension(node->fileExtension());
        // A thumbnail address suggests a picture, so a file whose extension has no icon of its own
        // is shown as an image. The spelling "unknow" is compared literally and must stay as it
        // is.
        if (!node->thumbnailURL().isEmpty() && (name.isEmpty() || name == QLatin1String("unknow")))
            name = QStringLiteral("other_image");
        image = icons.loadSVGIconForFileType(name);
    }
    QPixmap pixmap = image.isNull() ? QPixmap() : image.pixmap(size);
    // This catches both a missing image and one that gives no pixmap, so a row falls back to the
    // documents image.
    if (pixmap.isNull())
        pixmap = platform::ui::imageNamed(QStringLiteral("multiple_documents"));
    return pixmap;
}

} // namespace

AFFilePickerWindowController::AFFilePickerWindowController(AFFilePickerConfig config, Completion completion, QObject *parent)
    : QObject(parent), m_model(std::move(config)), m_completion(std::move(completion))
{
    // The window must exist first, because loadDirectory reloads the table straight away. The
    // first listing is page 1 of the model's starting folder.
    setupUI();
    loadDirectory(m_model.currentDirectoryID(), 1);
}

AFFilePickerWindowController::~AFFilePickerWindowController()
{
    // The window has no parent widget, so it is deleted here. If it is already gone the guarded
    // pointer is null and the delete does nothing.
    delete m_window.data();
}

void AFFilePickerWindowController::setupUI()
{
    m_window = new QWidget(nullptr, Qt::Window);
    m_window->setObjectName(QStringLiteral("filePickerWindow"));
    m_window->setWindowTitle(m_model.windowTitle());
    m_window->resize(1200, 800);
    m_window->setMinimumSize(800, 600);
    // The filter catches the window's close event, so that closing by the title bar also reports a
    // cancelled pick.
    m_window->installEventFilter(this);
    auto *root = new QVBoxLayout(m_window);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    QWidget *toolbar = strip(50, QStringLiteral("toolbarArea"), m_window);
    m_pathContainerView = new QWidget(toolbar);
    m_pathContainerView->setObjectName(QStringLiteral("pathContainerView"));
    auto *toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(10, 10, 10, 10);
    m_pathContainerView->setFixedHeight(30);
    toolbarLayout->addWidget(m_pathContainerView);
    root->addWidget(toolbar);

    m_fileTableView = new platform::ui::TableView(m_window);
    m_fileTableView->setObjectName(QStringLiteral("fileTableView"));
    m_fileTableView->setColumns({{QStringLiteral("checkbox"), QString(), 40},
                                 {QStringLiteral("name"), QStringLiteral("文件名"), 400, true},
                                 {QStringLiteral("size"), QStringLiteral("大小"), 120},
                                 {QStringLiteral("type"), QStringLiteral("类型"), 100},
                                 {QStringLiteral("date"), QStringLiteral("修改时间"), 180}});
    m_fileTableView->setSelectionMode(m_model.config().allowsMultipleSelection ? QAbstractItemView::ExtendedSelection
                                                                               : QAbstractItemView::SingleSelection);
    m_fileTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table asks this object for its row count and cells, and both are answered from the
    // model. A change in the model therefore shows only after reloadData.
    m_fileTableView->setDataSource(this);
    connect(m_fileTableView, &platform::ui::TableView::selectionDidChange, this, [this] { tableSelectionDidChange(); });
    connect(m_fileTableView, &platform::ui::TableView::doubleAction, this, [this](qint64 row) { tableViewDoubleClick(row); });
    root->addWidget(m_fileTableView, 1);

    QWidget *paging = strip(40, QStringLiteral("paginationView"), m_window);
    auto *pagingLayout = new QHBoxLayout(paging);
    pagingLayout->setContentsMargins(20, 0, 20, 0);
    m_prevPageButton = AFFileActionDialogs::makeButton(QStringLiteral("上一页"), QStringLiteral("prevPageButton"), QSize(80, 24), paging);
    m_nextPageButton = AFFileActionDialogs::makeButton(QStringLiteral("下一页"), QStringLiteral("nextPageButton"), QSize(80, 24), paging);
    m_pageLabel = textCell(QStringLiteral("第 1 / 1 页"), Qt::AlignHCenter, paging);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setMinimumWidth(150);
    pagingLayout->addWidget(m_prevPageButton);
    pagingLayout->addStretch();
    pagingLayout->addWidget(m_pageLabel);
    pagingLayout->addStretch();
    pagingLayout->addWidget(m_nextPageButton);
    connect(m_prevPageButton, &QPushButton::clicked, this, [this] { prevPage(); });
    connect(m_nextPageButton, &QPushButton::clicked, this, [this] { nextPage(); });
    root->addWidget(paging);

    QWidget *bottom = strip(60, QStringLiteral("bottomBar"), m_window);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(20, 0, 20, 0);
    bottomLayout->setSpacing(0);
    m_selectionLabel = textCell(QStringLiteral("请选择目标文件夹"), Qt::AlignLeft, bottom);
    m_selectionLabel->setContentsMargins(0, 0, 0, 0);
    m_selectionLabel->setObjectName(QStringLiteral("selectionLabel"));
    bottomLayout->addWidget(m_selectionLabel);
    bottomLayout->addStretch();
    if (m_model.showsNewFolderButton()) {
        m_createFolderButton = AFFileActionDialogs::makeButton(QStringLiteral("新建文件夹"), QStringLiteral("createFolderButton"), QSize(100, 24), bottom);
        connect(m_createFolderButton, &QPushButton::clicked, this, [this] { createNewFolder(); });
        bottomLayout->addWidget(m_createFolderButton);
        bottomLayout->addSpacing(20);
    }
    m_cancelButton = AFFileActionDialogs::makeButton(QStringLiteral("取消"), QStringLiteral("cancelButton"), QSize(80, 24), bottom);
    m_confirmButton = AFFileActionDialogs::makeButton(m_model.confirmButtonTitle(), QStringLiteral("confirmButton"), QSize(80, 24), bottom);
    // makeButton fixes the size, so the width limits are loosened again for longer titles while
    // the height stays 24. A size hint of 104 gives a minimum of 104; a hint of 60 keeps 80.
    m_confirmButton->setMinimumWidth(std::max(80, m_confirmButton->sizeHint().width()));
    m_confirmButton->setMaximumWidth(QWIDGETSIZE_MAX);
    m_confirmButton->setDefault(true);
    // Nothing can be confirmed until updateSelectionInfo has asked the model, which first happens
    // after a listing is accepted or the selection changes. Return is blocked meanwhile too, as it
    // checks this button.
    m_confirmButton->setEnabled(false);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirm(); });
    AFFileActionDialogs::onReturnKey(m_window, m_confirmButton, [this] { confirm(); });
    AFFileActionDialogs::onEscapeKey(m_window, m_cancelButton, [this] { cancel(); });
    bottomLayout->addWidget(m_cancelButton);
    bottomLayout->addSpacing(10);
    bottomLayout->addWidget(m_confirmButton);
    root->addWidget(bottom);

    platform::ui::centerWindow(m_window);
}

namespace {

AFFilePickerWindowController::ModalRunObserver &modalRunObserver()
{
    // One observer serves all pickers of the process. It is created on first use, which avoids any
    // dependence on static initialization order across files.
    static AFFilePickerWindowController::ModalRunObserver observer;
    return observer;
}

} // namespace

void AFFilePickerWindowController::setModalRunObserver(ModalRunObserver observer)
{
    modalRunObserver() = std::move(observer);
}

void AFFilePickerWindowController::showPicker()
{
    // A picker is good for one result: once finished it is not shown again.
    if (!m_window || m_finished)
        return;
    if (modalRunObserver()) {
        // Posted now, so delivered by the modal run's own loop once it is under way.
        QTimer::singleShot(0, this, [this] {
            // The observer is copied before the call, so it may replace or clear the stored one
            // while it runs. The finished flag is checked again because the picker can end between
            // the posting and the delivery.
            if (const ModalRunObserver observer = modalRunObserver(); observer && !m_finished)
                observer(*this);
        });
    }
    // Set up the observer before this point, since control stays in the modal run until it is
    // stopped, which finish() does for this window.
    platform::ui::runModal(m_window);
}

void AFFilePickerWindowController::loadDirectory(const QString &directoryID, qint64 page)
{
    // The returned number identifies this load and goes back to the model with the reply, so that
    // a reply to an earlier request can be told from the current one.
    const qint64 load = m_model.beginLoad(directoryID, page);
    m_fileTableView->reloadData();
    QPointer<AFFilePickerWindowController> weakSelf(this);
    // Pages count from 1 in the model and on the label but from 0 in the request, so page 1 asks
    // for index 0. Files are listed by name.
    AFFileOperationManager::sharedManager()->getFileListWithPathInDirectory(
        directoryID, page - 1, AFFilePickerModel::kPageSize, QStringLiteral("file_name"), true,
        [weakSelf, load](const AFFileNodeList &files, const AFFileNodeList &path, qint64 total, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, load, files, path, total, error] {
                // When the controller is gone or the model turns the reply down, nothing on screen
                // is touched. Otherwise the rows, path, paging and selection line are all
                // refreshed together, since one listing can change each of them.
                if (!weakSelf || !weakSelf->m_model.applyListing(load, files, path, total, error.has_value()))
                    return;
                weakSelf->m_fileTableView->reloadData();
                weakSelf->updatePathDisplay();
                weakSelf->updatePaginationDisplay();
                weakSelf->updateSelectionInfo();
            });
        });
}

void AFFilePickerWindowController::updatePathDisplay()
{
    // Only direct children are collected, because deleting one also deletes whatever it contains.
    // The search returns its own list, so deleting during the loop does not disturb it.
    for (QWidget *child : m_pathContainerView->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    // x is the left edge of the next piece. A first title 40 wide gives a button of 40 + 20 = 60
    // and moves x to 65; the separator sits there, takes 20 plus a gap of 5, and the second button
    // starts at 90.
    int x = 0;
    const AFFileNodeList &nodes = m_model.pathNodes();
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        if (i > 0) {
            auto *separator = new QLabel(QStringLiteral(">"), m_pathContainerView);
            separator->setFont(platform::ui::systemFont(12));
            QPalette palette = separator->palette();
            palette.setColor(QPalette::WindowText, platform::ui::secondaryLabelColor());
            separator->setPalette(palette);
            separator->setGeometry(x, 5, 20, 20);
            // Widgets added to a parent that is already visible stay hidden until shown, so the
            // separators and buttons each need an explicit call.
            separator->show();
            x += 20 + 5;
        }
        auto *button = new QPushButton(AFFilePickerModel::crumbTitle(nodes[i]), m_pathContainerView);
        button->setObjectName(QStringLiteral("pathButton"));
        button->setProperty("tag", qint64(i));
        button->setFlat(true);
        button->setFont(platform::ui::systemFont(12));
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, platform::ui::controlAccentColor());
        button->setPalette(palette);
        const int width = button->fontMetrics().horizontalAdvance(button->text()) + 20;
        button->setGeometry(x, 5, width, 20);
        // The button remembers its position in the path, not a folder. The handler looks the
        // folder up when clicked and checks the position against the path as it is then.
        connect(button, &QPushButton::clicked, this, [this, i] { pathButtonClicked(i); });
        button->show();
        x += width + 5;
    }
}

void AFFilePickerWindowController::updatePaginationDisplay()
{
    m_prevPageButton->setEnabled(m_model.canGoBack());
    m_nextPageButton->setEnabled(m_model.canGoForward());
    m_pageLabel->setText(m_model.pageLabelText());
}

void AFFilePickerWindowController::updateSelectionInfo()
{
    // The label and the confirm button are always set together, so every change of selection has
    // to end here to keep them in step with the model.
    m_selectionLabel->setText(m_model.selectionText());
    m_confirmButton->setEnabled(m_model.isConfirmEnabled());
}

void AFFilePickerWindowController::prevPage()
{
    // The limit is asked of the model again instead of relying on the button being disabled, so a
    // direct call cannot go below the first page.
    if (m_model.canGoBack())
        loadDirectory(m_model.currentDirectoryID(), m_model.currentPage() - 1);
}

void AFFilePickerWindowController::nextPage()
{
    if (m_model.canGoForward())
        loadDirectory(m_model.currentDirectoryID(), m_model.currentPage() + 1);
}

void AFFilePickerWindowController::pathButtonClicked(qint64 position)
{
    // Going to a folder in the path starts at its first page, whatever page was shown before.
    if (position >= 0 && position < m_model.pathNodes().size())
        loadDirectory(m_model.pathNodes().at(position)->fileID(), 1);
}

void AFFilePickerWindowController::tableSelectionDidChange()
{
    // Correcting the highlight below makes the table report a selection change again; the flag
    // stops that report from running this method a second time.
    if (m_adjustingSelection)
        return;
    // Rows that may not be chosen cannot be highlighted.
    const QList<qint64> rows = m_fileTableView->selectedRows();
    QList<qint64> allowed;
    for (const qint64 row : rows) {
        if (m_model.shouldSelectRow(row))
            allowed << row;
    }
    // The allowed rows are a subset of the selected ones, so equal sizes mean nothing was refused.
    // If rows 1, 2 and 3 are highlighted and 2 is refused, 1 and 3 are selected again; if none is
    // allowed the highlight is cleared.
    if (allowed.size() != rows.size()) {
        m_adjustingSelection = true;
        if (allowed.isEmpty())
            m_fileTableView->deselectAll();
        else
            m_fileTableView->selectRows(allowed, false);
        m_adjustingSelection = false;
    }
    // The model hears only the corrected rows, after the table has been put right, so the two
    // agree.
    m_model.highlightChanged(allowed);
    updateSelectionInfo();
}

void AFFilePickerWindowController::checkboxClicked(qint64 row, bool checked)
{
    // The checkbox captured its row number when the cell was made, and the listing may have become
    // shorter since, so the row is checked here.
    if (row < 0 || row >= qint64(m_model.rows().size()))
        return;
    // The model says whether the click needs the table redrawn, but the selection line is
    // refreshed either way.
    if (m_model.checkboxClicked(row, checked))
        m_fileTableView->reloadData();
    updateSelectionInfo();
}

void AFFilePickerWindowController::tableViewDoubleClick(qint64 row)
{
    const AFFileNodePtr node = m_model.nodeAt(row);
    // The model decides what a double click means: a folder opens at its first page, an item that
    // may be picked ends the picker at once, and anything else is ignored.
    switch (m_model.doubleClicked(row)) {
    case AFFilePickerModel::DoubleClick::EnterFolder: loadDirectory(node->fileID(), 1); break;
    case AFFilePickerModel::DoubleClick::ConfirmItem: confirm(); break;
    case AFFilePickerModel::DoubleClick::Nothing: break;
    }
}

void AFFilePickerWindowController::createNewFolder()
{
    platform::ui::Alert alert;
    alert.setMessageText(QStringLiteral("新建文件夹"));
    alert.setInformativeText(QStringLiteral("请输入文件夹名称："));
    alert.addButtonWithTitle(QStringLiteral("创建"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    auto *field = new QLineEdit(QStringLiteral("新建文件夹"));
    field->setObjectName(QStringLiteral("newFolderField"));
    field->setFixedSize(200, 24);
    alert.setAccessoryView(field);
    alert.setInitialFirstResponder(field);
    // An empty name ends the attempt quietly, just like the cancel button.
    if (alert.runModal() != platform::ui::AlertFirstButtonReturn || field->text().isEmpty())
        return;
    // A name with forbidden characters is refused here with its reason, and no request is sent.
    if (const QString refusal = AFRenameRules::forbiddenCharacterRefusal(field->text()); !refusal.isEmpty()) {
        AFFileActionDialogs::runAlert(QStringLiteral("创建失败"), refusal);
        return;
    }
    QPointer<AFFilePickerWindowController> weakSelf(this);
    AFFileOperationManager::sharedManager()->createFolderWithName(
        field->text(), m_model.currentDirectoryID(), [weakSelf](bool success, const platform::OptionalError &error) {
            platform::runOnMain([weakSelf, success, error] {
                if (!weakSelf)
                    return;
                if (success) {
                    // The current page is loaded again so the list comes from the server. The new
                    // folder appears only if its name falls on that page.
                    weakSelf->loadDirectory(weakSelf->m_model.currentDirectoryID(), weakSelf->m_model.currentPage());
                    return;
                }
                // With no description to show, the alert has just its title.
                AFFileActionDialogs::runAlert(QStringLiteral("创建失败"), AFFileActionDialogs::errorText(error, QString()));
            });
        });
}

void AFFilePickerWindowController::finish(const AFFileNodeList &items, bool cancelled)
{
    // This guard makes the first outcome final, so a later cancel or confirm has no effect.
    if (m_finished)
        return;
    // Set before anything else, because the completion, the close event filter and the observer
    // timer all depend on it or can lead back here.
    m_finished = true;
    // The completion is moved out of its member before the call, so it runs at most once and what
    // it holds is released afterwards. It runs while the window is still up and before the modal
    // run is stopped.
    if (Completion completion = std::exchange(m_completion, nullptr))
        completion(items, cancelled);
    // Only this picker's own modal run is stopped; if another window is the modal one, its run is
    // left alone.
    if (platform::ui::modalWindow() == m_window)
        platform::ui::stopModal();
    if (m_window) {
        m_window->hide();
        m_window->close();
    }
}

void AFFilePickerWindowController::confirm()
{
    // There is no check of the selection here. The button and Return work only while confirming is
    // enabled, and a double click comes this way only when the model answers ConfirmItem.
    finish(m_model.selectedItems(), false);
}

void AFFilePickerWindowController::cancel()
{
    // Reports an empty list together with the cancelled flag, so the receiver can tell this from a
    // confirmed result.
    finish({}, true);
}

bool AFFilePickerWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The finished flag separates the user's close from the picker's own: before the end a close
    // becomes a cancel, and afterwards the event passes through untouched.
    if (watched == m_window && event->type() == QEvent::Close && !m_finished) {
        // The close button cancels; cancel() closes the window itself.
        event->ignore();
        cancel();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

qint64 AFFilePickerWindowController::numberOfRowsInTableView(platform::ui::TableView *)
{
    return m_model.rows().size();
}

QWidget *AFFilePickerWindowController::nameCell(qint64 row)
{
    // The row must be valid here; viewForTableColumn checks it before calling.
    const QVariantMap &record = m_model.rows().at(row);
    const AFFileNodePtr node = m_model.nodeAt(row);
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 0, 0);
    layout->setSpacing(8);
    auto *icon = new platform::ui::ImageView(cell);
    icon->setObjectName(QStringLiteral("iconView"));
    icon->setFixedSize(30, 30);
    // The type icon is shown at once, and a thumbnail takes its place if one arrives.
    icon->setImage(iconFor(node));
    layout->addWidget(icon, 0, Qt::AlignVCenter);
    QLabel *name = textCell(record.value(QStringLiteral("name")).toString(), Qt::AlignLeft, cell);
    name->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(name, 1, Qt::AlignVCenter);
    const QString url = record.value(QStringLiteral("thumbnailURL")).toString();
    if (!node->isDirectory() && !url.isEmpty()) {
        // A reload can discard the cell while its image is still loading, so the callback keeps
        // only a guarded pointer and drops an image that has no view left.
        QPointer<platform::ui::ImageView> weakIcon(icon);
        AFImageCacheManager::sharedManager()->loadImageFromURL(
            url, node->sha1(), 0, [weakIcon](const QImage &image, bool, const platform::OptionalError &) {
                if (image.isNull())
                    return;
                // Scaling is done on the QImage before the hop to the main thread; the QPixmap is
                // made after it, as Qt expects pixmaps on the GUI thread. The aspect ratio is
                // ignored, so a 300 x 150 picture is squeezed into 30 x 30.
                const QImage scaled = image.scaled(30, 30, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                platform::runOnMain([weakIcon, scaled] {
                    if (weakIcon)
                        weakIcon->setImage(QPixmap::fromImage(scaled));
                });
            });
    }
    return cell;
}

QWidget *AFFilePickerWindowController::viewForTableColumn(platform::ui::TableView *, const QString &column, qint64 row)
{
    if (row < 0 || row >= qint64(m_model.rows().size()))
        return nullptr;
    const QVariantMap &record = m_model.rows().at(row);
    if (column == QLatin1String("checkbox")) {
        auto *holder = new QWidget;
        auto *box = new QCheckBox(holder);
        box->setObjectName(QStringLiteral("rowCheckbox"));
        box->setProperty("tag", row);
        box->setChecked(record.value(QStringLiteral("selected")).toBool());
        box->move(12, 17);
        // The clicked signal comes from the user's action only, unlike toggled, so setting the
        // initial state of a box never reports a choice to the model.
        connect(box, &QCheckBox::clicked, this, [this, row](bool checked) { checkboxClicked(row, checked); });
        return holder;
    }
    if (column == QLatin1String("name"))
        return nameCell(row);
    if (column == QLatin1String("size"))
        return textCell(record.value(QStringLiteral("size")).toString(), Qt::AlignRight);
    if (column == QLatin1String("type"))
        return textCell(record.value(QStringLiteral("type")).toString(), Qt::AlignHCenter);
    if (column == QLatin1String("date"))
        return textCell(record.value(QStringLiteral("modifiedTime")).toString(), Qt::AlignHCenter);
    // A column identifier not handled above has no cell. The identifiers must match those given to
    // setColumns.
    return nullptr;
}
