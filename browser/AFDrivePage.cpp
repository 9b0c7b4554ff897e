/*
 * Creates the page with its starting page figures and its loading queue, and gives access to the
 * parts its other methods share. The grid is made on first request and then reused. File actions
 * are reached through actions(), which returns a do-nothing object until some are attached, so
 * callers need no null check.
 */
#include "browser/AFDrivePage.h"

#include "app/AFDataCenter.h"
#include "browser/AFDriveFeaturesState.h"
#include "browser/AFDriveGrid.h"
#include "browser/AFDrivePageActions.h"
#include "browser/BrowserState.h"
#include "mainwindow/AFMainWindowContext.h"
#include "platform/operation_queue.h"

namespace {
// The actions of a page that has none attached: every hook does nothing.
AFDrivePageActions &noActions()
{
    static AFDrivePageActions none;
    return none;
}
} // namespace

AFDrivePage::AFDrivePage(AFMainWindowContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    m_browser.currentPage = 1;
    m_browser.totalPages = 1;
    m_browser.pageSize = AFDataCenter::sharedDataCenter()->filesPerPage();
    m_browser.pageLoadingQueue = std::make_shared<platform::OperationQueue>(QStringLiteral("com.halvern.pageLoading"), 3);
}

AFDrivePage::~AFDrivePage()
{
    unregisterViewContext();
}

AFDriveGrid &AFDrivePage::grid()
{
    if (!m_grid)
        m_grid = new AFDriveGrid(*this);
    return *m_grid;
}

void AFDrivePage::setActions(AFDrivePageActions *actions)
{
    m_actions = actions;
}

AFDrivePageActions &AFDrivePage::actions() const
{
    return m_actions ? *m_actions : noActions();
}

bool AFDrivePage::showsFolderListing() const
{
    QWidget *window = m_context.window();
    QWidget *browser = m_drive.fileBrowserArea;
    // Reads m_browse directly, so asking creates no state; without it the page counts as showing
    // no label files. isVisibleTo ignores whether the window itself is hidden.
    const bool labelFiles = m_browse && m_browse->features && m_browse->features->showsLabelFiles;
    return window && browser && browser->isVisibleTo(window) && !isSearchMode() && !isFilterMode() && !labelFiles;
}
