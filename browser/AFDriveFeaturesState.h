#pragma once

#include "browser/AFDriveModes.h"
#include "platform/error.h"
#include "model/AFFileNode.h"

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <memory>

class AFContextMenuCollectionView;
class AFFloatingMenuView;
class AFFileCollectionViewItem;
class QMenu;
class QPushButton;
class QStandardItemModel;
namespace platform::ui {
class Popover;
class ScheduledTimer;
class TimerSource;
class TrackingArea;
}

// The drive page's grid, search and filter, labels and hover state, held by the browser's state.
struct AFDriveFeaturesState {
    // Requests of these features; the file model and the request client unless a test puts
    // something in front of them.
    using FileListCompletion = std::function<void(const AFFileNodeList &files, qint64 total, const platform::OptionalError &error)>;
    std::function<void(const QString &keyword, const QString &folderID, qint64 page, qint64 limit, FileListCompletion)> searcher;
    std::function<void(const QString &folderID, qint64 page, qint64 limit, const QString &sortField, bool ascending,
                       qint64 filterType, FileListCompletion)>
        filterLister;
    // Extraction of an archive in the cloud.
    std::function<void(const AFFileNodePtr &)> extractor;
    // Opens a folder of somebody else's share (the shell's share listing).
    std::function<void(const AFFileNodePtr &)> othersShareOpener;
    // Where the grid's click delay and the hover delay are timed (the main run loop when null).
    platform::ui::TimerSource *timerSource = nullptr;

    // Search and filter.
    AFDriveModes::State modes;
    QPointer<QPushButton> searchBackButton;
    QPointer<QPushButton> filterBackButton;
    QPointer<platform::ui::Popover> filterPopover;

    // Grid.
    QPointer<AFContextMenuCollectionView> fileCollectionView;
    QStandardItemModel *collectionModel = nullptr; // owned by the grid
    QPointer<QWidget> cachedToolbarTagsContainer;
    bool syncingCollectionSelection = false;
    // The rows changed while the list was shown: the grid is filled when it is shown next.
    bool collectionViewStale = false;
    std::shared_ptr<class AFFileCollectionViewItemDelegate> itemDelegate;
    std::shared_ptr<class AFContextMenuCollectionViewDelegate> gridMenuDelegate;

    // Labels.
    QPointer<QWidget> tagsScrollView;
    QPointer<QWidget> tagsContentView;
    QPointer<QWidget> toggleTagsButton;
    QPointer<QWidget> moreTagsButton;
    QVariantList tagLabelsData;
    bool tagLabelsLoaded = false;
    bool tagLabelsRequested = false;
    QString selectedTagId;
    QPointer<QWidget> selectedTagButton;
    quint64 tagFilesGeneration = 0;
    // The list holds a label's files (the label page), not a folder's: from the label page's
    // opening until a folder listing begins or the page is left.
    bool showsLabelFiles = false;
    int tagsContentHeight = 0;

    // Hover.
    QPointer<platform::ui::TrackingArea> tableTrackingArea;
    QPointer<platform::ui::TrackingArea> collectionTrackingArea;
    qint64 hoveredTableRow = -1;
    qint64 hoveredCollectionItem = -1;
    AFFileNodePtr hoveredFile; // the file under the pointer when it came to rest
    std::shared_ptr<platform::ui::ScheduledTimer> hoverTimer;
    QPointer<AFFloatingMenuView> floatingMenuView;
    std::shared_ptr<class AFFloatingMenuViewDelegate> floatingMenuDelegate;
    QPointer<QMenu> fileTableContextMenu;
};
