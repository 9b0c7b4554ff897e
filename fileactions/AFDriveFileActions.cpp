#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "fileactions/AFDetailPanelState.h"
#include "fileactions/AFFileActionsState.h"
#include "fileactions/AFFileMenusState.h"

AFDriveFileActions::AFDriveFileActions(AFMainWindowContext &context, AFDrivePage &page, QObject *parent)
    : QObject(parent), m_context(context), m_page(page)
{
}

AFDriveFileActions::~AFDriveFileActions()
{
    m_page.setActions(nullptr);
}
