/*
 * Pure decisions on plain flags, with no widget touched; the views carry out the outcome
 * themselves.
 */
#include "ui/AFContextMenuRules.h"

AFContextMenuRules::GridSelection AFContextMenuRules::gridSelectionForRightClick(bool onItem, bool itemSelected)
{
    if (!onItem)
        return GridSelection::Clear;
    return itemSelected ? GridSelection::Keep : GridSelection::SelectOnlyClicked;
}

AFContextMenuRules::TableMenu AFContextMenuRules::tableMenuForRightClick(qint64 row, bool delegateAnswersMenuForRow)
{
    // A negative row wins even over a delegate with row menus.
    if (row < 0 || !delegateAnswersMenuForRow)
        return TableMenu::OwnMenu;
    return TableMenu::DelegateMenu;
}
