#pragma once

// The backup window's own controls: the kind list and the select-all box.
#include "backup/AFBackupItem.h"
#include "backup/windows/AFBackupWindowRules.h"

#include <QCheckBox>
#include <QList>
#include <QWidget>

#include <functional>

// The kinds as a flow of 90 × 100 items (a coloured square with the title's first character,
// the title below), two to a line in the window; a click chooses one.
class AFBackupTypeListView : public QWidget {
    Q_OBJECT
public:
    explicit AFBackupTypeListView(QWidget *parent = nullptr);

    // Builds every item anew; `highlighted` gets the highlight.
    void setItems(const QList<AFBackupItemPtr> &items, const AFBackupItemPtr &highlighted);
    qint64 numberOfItems() const { return m_items.size(); }
    QWidget *itemView(int index) const { return m_views.value(index); }

    // Clicks choose an item only while selectable.
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable) { m_selectable = selectable; }
    // The chosen item's index (-1 for none); setting it tells no one.
    int selectionIndex() const { return m_selectionIndex; }
    void selectItem(int index) { m_selectionIndex = index; }

    std::function<void(int index)> didSelectItem;

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Placement {
        int columns = 1;
        double spacing = 10;
    };
    Placement placement(int width) const;
    void placeItems();
    int indexAt(const QPoint &pos) const;

    QList<AFBackupItemPtr> m_items;
    QList<QWidget *> m_views;
    bool m_selectable = true;
    int m_selectionIndex = -1;
};

// The "全选" checkbox: off, mixed or on as the rows are ticked; a click turns off and mixed
// into on and on into off.
class AFBackupSelectAllBox : public QCheckBox {
    Q_OBJECT
public:
    explicit AFBackupSelectAllBox(const QString &title, QWidget *parent = nullptr);

    AFBackupWindowRules::SelectAllState selectAllState() const;
    void setSelectAllState(AFBackupWindowRules::SelectAllState state);

protected:
    void nextCheckState() override;
};
