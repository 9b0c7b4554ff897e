#pragma once

#include <QColor>
#include <QList>
#include <QVariantMap>

// The window's hover dispatcher without widgets: which look a tracking area's user information
// asks for when the pointer enters or leaves, and what each look is.
namespace AFHoverLooks {

enum class Key {
    IconButton,       // "iconButton": a transfer row's icon button
    LinkTaskCell,     // "linkTaskCell": a cloud-download row, its hover view fades
    CellView,         // "cellView" whose identifier begins "LinkTaskActions_"
    HideFloatingMenu, // "hideFloatingMenu": the detail panel hides the hover bar
    DetailPanel,      // "detailPanel": leaving the detail panel is logged
    View,             // "view" = "table" or "collection": the list or grid is left
    TagButton,        // "tagButton": a label button of the sidebar
    ToolbarTagButton, // "toolbarTagButton"
    Button,           // "button" with "title": a filter menu button
};

// The keys that apply, in the order they run: the first match decides, except that
// "hideFloatingMenu" (entering) and "detailPanel" (leaving) let the tests after them go on.
// A value that should be a button or a view counts only when it is one.
QList<Key> keysFor(const QVariantMap &userInfo, bool entering);

// A timed background change (a clear or invalid colour: no change of that part).
struct Look {
    int durationMs = 0;
    QColor background;
    QColor title;          // filter buttons only
    bool implicitAnimation = false;
};
// The look of a key on entry or exit; keys without a look of their own give an empty Look.
Look lookFor(Key key, bool entering);

} // namespace AFHoverLooks
