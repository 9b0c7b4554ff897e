// The application's File menu, filled anew each time it opens (the application delegate empties
// it first): the file actions for the selection of the view in use, or only a disabled hint
// while another page than the file list is on show.
#include "fileactions/AFDriveFileActions.h"

#include "browser/AFDrivePage.h"
#include "mainwindow/AFMainWindowContext.h"

#include "app/AFDataCenter.h"
#include "fileactions/AFFileMenuItems_p.h"

#include <QMenu>

void AFDriveFileActions::buildFileMenuItems(QMenu *menu)
{
    if (!menu)
        return;
    AFFileMenuModel::FileMenuInput input;
    input.fileListShown = m_context.currentActiveTab() == 0;
    if (input.fileListShown) {
        input.clipboardHoldsItems = m_clipboard.hasCopied() || m_clipboard.hasCut();
        input.hiddenModeEnabled = AFDataCenter::sharedDataCenter()->isHiddenModeEnabled();
        input.anySelectedRowHidden = input.hiddenModeEnabled && AFFileMenuModel::summarize(getSelectedFiles()).anyHidden;
    }
    for (const AFFileMenuModel::Item &item : AFFileMenuModel::fileMenuItems(input))
        AFFileMenuItems::append(this, menu, item, AFFileMenuItems::Icons::None);
    if (input.fileListShown)
        m_fileMenu = menu;
}
