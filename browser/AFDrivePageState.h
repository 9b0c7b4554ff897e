#pragma once

#include "platform/ui/constraints.h"

#include "platform/ui/button.h"
#include "ui/AFTopNavigationButton.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>

class AFAllFilesHeaderViewDelegate;
class AFAdvancedSettingsWindowController;

// The drive page's frame, held by the main window next to the browser's state: toolbar groups,
// the sidebar toggle and its two homes, the path bar and the list's select-all checkbox.
struct AFDrivePageState {
    // Toolbar.
    QPointer<QWidget> uploadButtonContainer;
    QPointer<QWidget> createButtonContainer;
    QPointer<QWidget> filterButtonContainer;
    QPointer<QWidget> moreButtonContainer;
    QPointer<AFTopNavigationButton> listViewButton;
    QPointer<AFTopNavigationButton> gridViewButton;
    QPointer<QWidget> collectionScrollView; // the grid's place beside the list
    QPointer<QMenu> moreMenu;               // the one open, rebuilt at every opening
    // The advanced settings window of the last "高级功能" choice; each choice makes a new one.
    QPointer<AFAdvancedSettingsWindowController> advancedSettingsController;

    // Sidebar toggle: in the sidebar's top-right corner, or over the main area's top-left while
    // the sidebar is collapsed.
    QPointer<platform::ui::Button> customSidebarToggleButton;
    platform::ui::LayoutConstraintPtr customToggleTrailingConstraint; // or leading, in the main area
    platform::ui::LayoutConstraintPtr customToggleTopConstraint;
    platform::ui::LayoutConstraintPtr customToggleWidthConstraint;
    platform::ui::LayoutConstraintPtr customToggleHeightConstraint;
    bool sidebarCollapsed = false;
    QPointer<QVariantAnimation> sidebarAnimation;

    // Path bar.
    QPointer<QWidget> breadcrumbArea;
    QPointer<QWidget> pathContainerView;
    QList<QPointer<QAbstractButton>> pathButtons;
    QList<QPointer<QLabel>> pathSeparators;
    QString currentPath;
    bool pathRetryPending = false;
    // The path texts shown by navigateToPath; recorded only once the history has been started.
    QStringList navigationHistory;
    qint64 currentHistoryIndex = 0;
    bool hasNavigationHistory = false;

    // The list's select-all checkbox, placed in the first column's header shortly after the
    // columns are built.
    QPointer<QCheckBox> headerCheckbox;

    // The storage card's answers go to the window.
    std::shared_ptr<AFAllFilesHeaderViewDelegate> headerDelegate;
};
