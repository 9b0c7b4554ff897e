#include "mainwindow/AFMainWindowController.h"

#include "browser/AFAllFilesHeaderView.h"
#include "files/AFFileOperationManager.h"
#include "files/AFFileStateManager.h"
#include "model/AFFileNode.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/layer.h"
#include "ui/AFCommonFunctionsView.h"
#include "ui/AFUITheme.h"

#include <QLoggingCategory>
#include <QUuid>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBrowser, "halvern.mainwindow.browser")

namespace {
// The "常用" panel's answers go to the window's router.
class CommonFunctionsRouter : public AFCommonFunctionsViewDelegate {
public:
    explicit CommonFunctionsRouter(AFMainWindowController *controller) : m_controller(controller) {}
    void commonFunctionsView(AFCommonFunctionsView *view, const QString &function) override
    {
        if (m_controller)
            m_controller->commonFunctionsViewDidClickFunction(view, function);
    }

private:
    QPointer<AFMainWindowController> m_controller;
};
} // namespace

void AFMainWindowController::setupFileSidebar()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fileSidebarView"));
    platform::ui::Layer::of(view)->setBackgroundColor(AFUITheme::backgroundCard());
    auto *header = new AFAllFilesHeaderView(view);
    header->setGeometry(0, 0, 380, 72);
    connect(header, &AFAllFilesHeaderView::clicked, this, [this] {
        m_shell.currentCommonFunction.clear();
        showFileHomePage();
    });
    m_drive.allFilesHeaderView = header;
    auto *panel = AFCommonFunctionsView::functionsView(view);
    panel->setGeometry(20, 84, 340, 300);
    m_drive.commonFunctionsDelegate = std::make_shared<CommonFunctionsRouter>(this);
    panel->setDelegate(m_drive.commonFunctionsDelegate.get());
    m_drive.commonFunctionsView = panel;
    m_drive.fileSidebarView = view;
    m_browser.isTagsVisible = false;
}

void AFMainWindowController::setupFileMainArea()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("fileMainArea"));
    platform::ui::Layer::of(view)->setBackgroundColor(AFUITheme::backgroundTertiary());
    // The browser area that the drive list fills; the routers hide it and bring it back.
    auto *browserArea = new QWidget(view);
    browserArea->setObjectName(QStringLiteral("fileBrowserArea"));
    m_drive.fileBrowserArea = browserArea;
    m_drive.fileMainArea = view;
}

void AFMainWindowController::registerViewContext()
{
    if (m_drive.viewContextID.isEmpty())
        m_drive.viewContextID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString directory = m_browser.currentCloudDirectoryID.isEmpty() ? QStringLiteral("0") : m_browser.currentCloudDirectoryID;
    AFFileStateManager::sharedManager()->registerViewContext(m_drive.viewContextID, directory, std::weak_ptr<void>());
    qCInfo(lcBrowser).noquote() << QStringLiteral("[视图上下文] 注册主窗口上下文: %1").arg(m_drive.viewContextID);
}

void AFMainWindowController::unregisterViewContext()
{
    if (m_drive.viewContextID.isEmpty())
        return;
    AFFileStateManager::sharedManager()->unregisterViewContext(m_drive.viewContextID);
    qCInfo(lcBrowser).noquote() << QStringLiteral("[视图上下文] 注销主窗口上下文: %1").arg(m_drive.viewContextID);
}

void AFMainWindowController::loadFileListData()
{
    if (!m_browser.fileDataArray)
        m_browser.fileDataArray = std::make_shared<QVariantList>();
    m_browser.currentPage = 1;
    if (m_browser.currentSortField.isEmpty()) {
        m_browser.currentSortField = QStringLiteral("file_name");
        m_browser.currentSortAscending = true;
    }
    m_browser.currentCloudDirectoryID = QStringLiteral("0");
    if (m_browser.cloudNavigationHistory.isEmpty()) {
        m_browser.cloudNavigationHistory << QStringLiteral("0");
        m_browser.currentCloudHistoryIndex = 0;
    }
    loadDirectoryPage(QStringLiteral("0"), 1);
}

void AFMainWindowController::loadDirectoryPage(const QString &directoryID, qint64 page)
{
    const QString directory = directoryID.isEmpty() ? QStringLiteral("0") : directoryID;
    const qint64 pageNumber = std::max<qint64>(1, page);
    {
        QMutexLocker locker(&m_lock);
        if (m_browser.fileDataArray)
            m_browser.fileDataArray->clear();
    }
    const QString sortField = m_browser.currentSortField.isEmpty() ? QStringLiteral("file_name") : m_browser.currentSortField;
    // Only the reply of the newest request is shown; an older one arriving late is dropped.
    const quint64 generation = ++m_browser.listGeneration;
    QPointer<AFMainWindowController> weakSelf(this);
    // The file API counts pages from 0.
    AFFileOperationManager::sharedManager()->getFileListWithPathInDirectory(
        directory, pageNumber - 1, m_browser.pageSize, sortField, m_browser.currentSortAscending,
        [weakSelf, generation, directory](const AFFileNodeList &files, const AFFileNodeList &,
                                                     qint64 totalCount, const platform::OptionalError &error) {
            if (!weakSelf || weakSelf->m_browser.listGeneration != generation)
                return;
            if (error) {
                qCWarning(lcBrowser).noquote() << QStringLiteral("📁 加载文件列表失败: %1").arg(error->localizedDescription);
                return;
            }
            QVariantList rows;
            for (const AFFileNodePtr &node : files)
                rows << QVariantMap{{QStringLiteral("fileNode"), QVariant::fromValue(node)}};
            {
                QMutexLocker locker(&weakSelf->m_lock);
                if (!weakSelf->m_browser.fileDataArray)
                    weakSelf->m_browser.fileDataArray = std::make_shared<QVariantList>();
                *weakSelf->m_browser.fileDataArray = rows;
            }
            weakSelf->m_browser.currentCloudDirectoryID = directory;
            weakSelf->m_browser.totalFileCount = totalCount;
            weakSelf->m_browser.totalPages =
                AFFileOperationManager::totalPages(totalCount, std::max<qint64>(1, weakSelf->m_browser.pageSize));
            emit weakSelf->fileListLoaded();
        });
}

QVariantList AFMainWindowController::fileDataArray()
{
    QMutexLocker locker(&m_lock);
    return m_browser.fileDataArray ? *m_browser.fileDataArray : QVariantList();
}

void AFMainWindowController::showFileHomePage()
{
    if (!m_shell.hasSetupLayout)
        setupLayout();
    hideAllContentPages();
    m_browser.filterType = 0;
    if (QWidget *area = m_drive.fileBrowserArea) {
        if (area->parentWidget() != m_drive.fileMainArea)
            area->setParent(m_drive.fileMainArea);
        placeInFileMainArea(area);
        area->show();
    }
}

void AFMainWindowController::enterFilterMode(qint64 filterType)
{
    m_browser.filterType = filterType;
    m_browser.currentPage = 1;
    qCInfo(lcBrowser).noquote() << QStringLiteral("[筛选] 进入筛选模式: %1").arg(filterType);
}

QString AFMainWindowController::formatFileSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::asprintf("%lld B", static_cast<long long>(bytes));
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (unit < 4 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    return QString::asprintf("%.2f %s", value, kUnits[unit]);
}

void AFMainWindowController::hideTagsArea()
{
    m_browser.isTagsVisible = false;
    if (m_browser.tagsContainer)
        m_browser.tagsContainer->hide();
}

void AFMainWindowController::windowDidResize(const platform::Notification &)
{
    // The file sidebar keeps its width: the split view gives every change to the file main area.
}

void AFMainWindowController::filesPerPageDidChange(const platform::Notification &notification)
{
    if (!notification.userInfo.contains(QStringLiteral("filesPerPage")))
        return;
    const qint64 size = notification.userInfo.value(QStringLiteral("filesPerPage")).toLongLong();
    if (size <= 0)
        return;
    m_browser.pageSize = size;
    m_browser.currentPage = 1;
    QPointer<AFMainWindowController> weakSelf(this);
    platform::runOnMain([weakSelf] {
        if (weakSelf)
            weakSelf->loadDirectoryPage(weakSelf->m_browser.currentCloudDirectoryID, 1);
    });
}

void AFMainWindowController::handleFileStateUpdateNotification(const platform::Notification &) {}
