#pragma once

#include "model/AFFileNode.h"
#include "platform/ui/constraints.h"

#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

// The window's file detail panel (fileactions/). Whether it is open is the browser's
// `isDetailPanelExpanded`, which the browser reads to refresh it.
//
//   closed --expandDetailPanel--> open (a new panel slides in over 0.3 s)
//   open --collapseDetailPanel--> closed (the panel slides out and is removed at the end)
//
// A closing panel waits in `closingPanel` until its own animation ends; an opening meanwhile
// removes it at once, so that the end of a closing never touches the panel of a later opening.
struct AFDetailPanelState {
    QPointer<QWidget> fileDetailPanel;   // the open panel (made anew at every opening)
    QPointer<QWidget> closingPanel;      // a panel sliding out
    QPointer<QWidget> contentArea;       // the open panel's "contentArea"
    QPointer<QPushButton> detailCollapseButton;
    QPointer<QPushButton> detailExpandButton; // "展开", at the trailing end of the path bar while closed
    QPointer<QVariantAnimation> animation;
    // The panel's trailing edge against the browser area's (275 while out of sight, 0 when open),
    // and how far open the list and panel are now (0 closed, 1 open; the list's trailing inset is
    // 275 times this).
    platform::ui::LayoutConstraintPtr panelTrailing;
    double openness = 0;
    AFFileNodePtr currentDetailFileNode;
    // Counts the fillings of the content area: a folder detail reply applies only to the filling
    // that asked for it, while that filling is still shown.
    quint64 contentGeneration = 0;
};
