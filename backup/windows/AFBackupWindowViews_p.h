#pragma once

// The backup window's own controls: the kind list and the select-all box.
#include "backup/AFBackupItem.h"
#include "backup/windows/AFBackupFlowView.h"
#include "backup/windows/AFBackupWindowRules.h"

#include <QCheckBox>
#include <QList>
#include <QWidget>

#include <functional>

// The kinds as a flow of 90 × 100 items (a coloured square with the title's first character,
// the title below), two to a line in the window; a click chooses one.
class AFBackupTypeListView : public AFBackupFlowView {
    Q_OBJECT
public:
    explicit AFBackupTypeListView(QWidget *parent = nullptr);

    // Builds every item anew; `highlighted` gets the highlight.
    void setItems(const QList<AFBackupItemPtr> &items, const AFBackupItemPtr &highlighted);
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
