#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class AFDrivePage;
class AFFileCollectionViewItem;
class AFFileNode;
using AFFileNodePtr = std::shared_ptr<AFFileNode>;

// The drive page's grid: its items made from the drive rows, its selection mirrored by the items'
// checkboxes, and what clicks, double clicks and secondary clicks on items do. A part of the drive
// page (its child), which makes it on first use.
class AFDriveGrid : public QObject {
    Q_OBJECT
public:
    explicit AFDriveGrid(AFDrivePage &page);
    AFDrivePage &page() const { return m_page; }

    void setupFileCollectionView();
    // Fills the grid again from the drive rows. While the list is the view in use the grid is only
    // emptied and marked stale: its items (a widget each) are made when it is shown.
    void reloadFileCollectionView();
    // Fills the grid if rows changed while it was hidden; called when the grid is shown.
    void reloadFileCollectionViewIfStale();
    // Shows the files' state again on their grid items (stars, labels), keeping the selection.
    void refreshCollectionItemsForFileIDs(const QStringList &fileIDs);
    void fileCollectionViewItemDidSingleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node);
    void fileCollectionViewItemDidDoubleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node);
    void fileCollectionViewItemCheckboxDidChange(AFFileCollectionViewItem *item, bool checked, qint64 index);
    void collectionViewDidChangeSelection(const QList<qint64> &selected, const QList<qint64> &deselected);
    void updateCheckboxStatesForIndexPaths(const QList<qint64> &items, bool selected);
    void clearAllCollectionViewCheckboxStates();
    void updateCollectionViewCheckboxStates();
    void handleFilePreview(const AFFileNodePtr &node);
    void handleFileDoubleClick(const AFFileNodePtr &node);
    void collectionViewDidRightClickAtIndexPath(qint64 item);

private:
    AFDrivePage &m_page;
};
