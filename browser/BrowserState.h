#pragma once

#include "browser/AFBrowserNavigation.h"
#include "browser/AFRowResultGuard.h"
#include "model/AFFileNode.h"
#include "platform/ui/table_view.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

struct AFDriveFeaturesState;
class AFSimpleFileOpenManagerDelegate;
class QLineEdit;

// The drive browser's own state, held by the main window controller next to the shell's
// records. Page numbers count from 1.
struct BrowserState {
    // Asks the file API for one page (page counted from 0). The file model's listing unless a
    // test puts something in front of it.
    using Lister = std::function<void(const QString &folderID, qint64 page, qint64 limit, const QString &sortField,
                                      bool ascending,
                                      std::function<void(const AFFileNodeList &files, const AFFileNodeList &path,
                                                         qint64 total, const platform::OptionalError &error)>)>;

    AFBrowserNavigation navigation;
    AFFileNodeList currentPathNodes;
    QPointer<platform::ui::TableView> fileTableView;
    QPointer<QWidget> paginationView;
    std::unique_ptr<platform::ui::TableViewDataSource> tableDataSource;
    std::shared_ptr<AFSimpleFileOpenManagerDelegate> openerDelegate;
    AFOpenOnceGuard openGuard;
    QString shownFolderID; // the folder whose listing the rows are (empty before the first one)
    QVariantList restorableRows; // the rows a load in flight emptied, put back if it fails
    // A file asked to be selected before its folder's rows had come: selected when they come (a
    // listing of another folder drops it).
    struct PendingSelection {
        QString folderID;
        QString fileID;
    };
    std::optional<PendingSelection> pendingSelection;
    QString registeredViewContextID;
    Lister lister;

    // Search and filter results page through their own loaders (installed by those pages).
    bool isSearchMode = false;
    bool isFilterMode = false;
    std::function<void(qint64 page)> searchPageLoader;
    std::function<void(qint64 page)> filterPageLoader;

    // Icon artwork drawn at row size, by icon name (reading and drawing an SVG per cell is slow).
    QHash<QString, QPixmap> rowIconCache;
    // Rows of the current load whose icon or thumbnail is being fetched: scrolling asks again for
    // every visible row, and a row already asked for is not asked twice.
    QSet<qint64> iconRowsInFlight;
    quint64 iconRowsGeneration = 0;

    bool isDetailPanelExpanded = false;
    qint64 currentViewMode = 0; // 0 list, otherwise grid

    // Grid, search and filter, labels and hover (made on first use).
    std::shared_ptr<AFDriveFeaturesState> features;
};
