#pragma once

#include <QtGlobal>

// What a right click does to the drive grid's selection and where the list tables take their menu
// from.
struct AFContextMenuRules {
    enum class GridSelection {
        Keep,              // the clicked item is already selected: a multi-selection survives
        SelectOnlyClicked, // another item: it alone becomes the selection
        Clear,             // empty space
    };
    static GridSelection gridSelectionForRightClick(bool onItem, bool itemSelected);
    // The grid's delegate hears only of right clicks on items.
    static bool gridTellsDelegate(bool onItem) { return onItem; }

    enum class TableMenu {
        OwnMenu,      // no row there, or a delegate without the row-menu method
        DelegateMenu, // the delegate's answer, none included
    };
    static TableMenu tableMenuForRightClick(qint64 row, bool delegateAnswersMenuForRow);
};
