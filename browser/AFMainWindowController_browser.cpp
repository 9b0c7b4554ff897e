#include "mainwindow/AFMainWindowController.h"

#include "files/AFFileStateManager.h"
#include "platform/notification_center.h"
#include "platform/ui/layer.h"
#include "ui/AFUITheme.h"

#include <QLoggingCategory>
#include <QUuid>
#include <QWidget>

Q_LOGGING_CATEGORY(lcBrowser, "halvern.mainwindow.browser")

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
}

void AFMainWindowController::registerViewContext()
{
    if (m_drive.viewContextID.isEmpty())
        m_drive.viewContextID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    AFFileStateManager::sharedManager()->registerViewContext(m_drive.viewContextID, QStringLiteral("0"), std::weak_ptr<void>());
}

void AFMainWindowController::unregisterViewContext()
{
    if (!m_drive.viewContextID.isEmpty())
        AFFileStateManager::sharedManager()->unregisterViewContext(m_drive.viewContextID);
}

void AFMainWindowController::loadFileListData()
{
    // The drive list's first page of the root folder is asked for by the file browser's list.
    m_browser.currentPage = 1;
    qCInfo(lcBrowser).noquote() << QStringLiteral("📁 加载文件列表: 目录 0, 第 1 页");
}

void AFMainWindowController::hideTagsArea()
{
    m_browser.isTagsVisible = false;
    if (m_browser.tagsContainer)
        m_browser.tagsContainer->hide();
}

void AFMainWindowController::windowDidResize(const platform::Notification &)
{
    if (m_drive.fileSidebarView && m_drive.fileSidebarView->width() != int(m_drive.sidebarWidth))
        m_drive.fileSidebarView->setFixedWidth(int(m_drive.sidebarWidth));
}

void AFMainWindowController::filesPerPageDidChange(const platform::Notification &notification)
{
    const qint64 size = notification.userInfo.value(QStringLiteral("filesPerPage")).toLongLong();
    if (size > 0)
        m_browser.pageSize = size;
}

void AFMainWindowController::handleFileStateUpdateNotification(const platform::Notification &) {}
