#pragma once

#include "model/AFFileNode.h"
#include "ui/AFWeakDelegate.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class AFFileCollectionViewItem;
class QCheckBox;
class QLabel;
namespace platform::ui {
class ImageView;
class ScheduledTimer;
class TimerSource;
}

// What an item of the drive grid tells its owner. All three are optional.
class AFFileCollectionViewItemDelegate {
public:
    virtual ~AFFileCollectionViewItemDelegate() = default;
    // A single click stood alone for 0.3 seconds.
    virtual void fileCollectionViewItemDidSingleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node)
    {
        Q_UNUSED(item) Q_UNUSED(node)
    }
    virtual void fileCollectionViewItemDidDoubleClick(AFFileCollectionViewItem *item, const AFFileNodePtr &node)
    {
        Q_UNUSED(item) Q_UNUSED(node)
    }
    // The checkbox was toggled by the user: its new state and the item's index.
    virtual void fileCollectionViewItemCheckboxDidChange(AFFileCollectionViewItem *item, bool checked, qint64 index)
    {
        Q_UNUSED(item) Q_UNUSED(checked) Q_UNUSED(index)
    }
    // A press on the item (not on its checkbox): the grid selects it.
    virtual void fileCollectionViewItemWasPressed(AFFileCollectionViewItem *item, Qt::KeyboardModifiers modifiers)
    {
        Q_UNUSED(item) Q_UNUSED(modifiers)
    }
};

// One file of the drive grid, 130×150: checkbox, status marks, icon or thumbnail, name and date,
// and the selection look. Clicks:
//
//   release (outside the checkbox) → 0.3 s later, unless a double click came meanwhile → single
//   double click → at once → double; a pending single click of its first press is dropped
//
// Items are reused for other files: updateWithFileNode() overwrites everything, and a thumbnail is
// put in only while the item still shows the file it was asked for.
class AFFileCollectionViewItem : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 130;
    static constexpr int kHeight = 150;
    static constexpr double kSingleClickDelay = 0.3;

    explicit AFFileCollectionViewItem(QWidget *parent = nullptr, platform::ui::TimerSource *timers = nullptr);
    ~AFFileCollectionViewItem() override;

    AFFileNodePtr fileNode() const { return m_fileNode; }
    AFFileCollectionViewItemDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFFileCollectionViewItemDelegate *delegate) { m_delegate.set(delegate); }
    qint64 itemIndex() const { return m_itemIndex; }
    void setItemIndex(qint64 index) { m_itemIndex = index; }
    bool isDoubleClickProcessing() const { return m_isDoubleClickProcessing; }
    bool isSelected() const { return m_selected; }
    // Where the single-click delay is timed (the main run loop when null).
    void setTimerSource(platform::ui::TimerSource *timers);

    // `rowThumbnailURL` is the signed thumbnail address of the file's row, asked for when the
    // record's own address is a bare path of the thumbnail host (as the listings give it).
    void updateWithFileNode(const AFFileNodePtr &node, const QString &rowThumbnailURL = QString());
    void updateMainIcon(const AFFileNodePtr &node, const QString &rowThumbnailURL = QString());
    void updateStatusIcons(const AFFileNodePtr &node);
    // Sets the checkbox; sends no event.
    void updateCheckboxState(bool checked);
    void setSelected(bool selected);

    void checkboxClicked();
    // A click at `location` (item coordinates, top-left origin).
    void handleSingleClick(const QPoint &location);
    void handleDoubleClick();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setIcon(const QPixmap &icon);

    AFWeakDelegate<AFFileCollectionViewItemDelegate> m_delegate;
    AFFileNodePtr m_fileNode;
    qint64 m_itemIndex = 0;
    bool m_isDoubleClickProcessing = false;
    bool m_selected = false;
    bool m_releaseEndsDoubleClick = false;
    platform::ui::TimerSource *m_timers = nullptr;
    QWidget *m_selectedOverlay = nullptr;
    QCheckBox *m_checkboxButton = nullptr;
    QWidget *m_statusIconsContainer = nullptr;
    QList<QLabel *> m_statusIcons; // top, star, remark, label
    platform::ui::ImageView *m_iconImageView = nullptr;
    QLabel *m_fileNameLabel = nullptr;
    QLabel *m_dateLabel = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
