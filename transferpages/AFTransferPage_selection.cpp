// Checked transfer rows: each row record's "selected", the table's row selection, the header
// checkbox and the bulk buttons' titles kept in step; and the drive list's select-all checkbox.
#include "transferpages/AFTransferPage.h"

#include "mainwindow/AFMainWindowContext.h"
#include "browser/AFDrivePageState.h"
#include "transferpages/AFTransferCellRules.h"
#include "transferpages/TransferPageState.h"
#include "ui/AFCheckboxHeaderCell.h"

#include <QCheckBox>
#include <QLayout>
#include <QRegion>
#include <QScopedValueRollback>
#include <QPushButton>

#include <algorithm>

namespace {

using AFTransferCellRules::BulkButton;

// The record sits by value inside a QVariant, so it is copied out, changed and stored back whole;
// changing the copy alone would leave the list as it was. `index` must already be in range, since
// nothing here tests it.
void setSelected(QVariantList &rows, qint64 index, bool selected)
{
    QVariantMap row = rows.at(index).toMap();
    row.insert(QStringLiteral("selected"), selected);
    rows[index] = row;
}

void retitle(QPushButton *button, BulkButton kind, const QVariantList *rows)
{
    // A null list leaves the old title standing. An empty list does not: it goes on and is titled
    // for 0 of 0 rows.
    if (!button || !rows)
        return;
    button->setText(AFTransferCellRules::bulkTitle(kind, AFTransferCellRules::selectedCount(*rows), rows->size()));
    // The controls area lets the pointer through outside its buttons; the new title's width too.
    if (QWidget *area = button->parentWidget(); area && area->mask() != QRegion()) {
        // Changing the text only schedules a new layout. Running it now gives the buttons their
        // new geometry before childrenRegion() reads it; otherwise the mask would be cut to the
        // old widths.
        if (area->layout())
            area->layout()->activate();
        area->setMask(area->childrenRegion());
    }
}

} // namespace

void AFTransferPage::updateHeaderCheckboxState(AFCheckboxHeaderCell *cell, const QVariantList *rows)
{
    // An empty list leaves the checkbox as it is. Without this test 0 checked of 0 rows would
    // count as all checked.
    if (!cell || !rows || rows->isEmpty())
        return;
    // There is no mixed state here: 3 checked of 3 is on, 2 of 3 is off.
    const bool all = AFTransferCellRules::selectedCount(*rows) == rows->size();
    cell->updateCheckboxState(all ? AFCheckboxHeaderCell::StateOn : AFCheckboxHeaderCell::StateOff);
}

void AFTransferPage::updateDeleteButtonTitle(QPushButton *button, const QVariantList *rows)
{
    retitle(button, BulkButton::Delete, rows);
}

void AFTransferPage::updateStartButtonTitle(QPushButton *button, const QVariantList *rows)
{
    retitle(button, BulkButton::Start, rows);
}

void AFTransferPage::updatePauseButtonTitle(QPushButton *button, const QVariantList *rows)
{
    retitle(button, BulkButton::Pause, rows);
}

void AFTransferPage::syncAllHeaderCheckboxStates()
{
    TransferPageState &page = transferPageState();
    updateHeaderCheckboxState(page.uploadHeaderCell, m_uploadDataArray.get());
    updateHeaderCheckboxState(page.downloadHeaderCell, m_downloadDataArray.get());
}

void AFTransferPage::syncAllDeleteButtonTitles()
{
    TransferPageState &page = transferPageState();
    updateDeleteButtonTitle(page.uploadDeleteAllButton, m_uploadDataArray.get());
    updateDeleteButtonTitle(page.downloadDeleteAllButton, m_downloadDataArray.get());
}

void AFTransferPage::syncAllStartPauseButtonTitles()
{
    TransferPageState &page = transferPageState();
    updateStartButtonTitle(page.uploadStartAllButton, m_uploadDataArray.get());
    updatePauseButtonTitle(page.uploadPauseAllButton, m_uploadDataArray.get());
    updateStartButtonTitle(page.downloadStartAllButton, m_downloadDataArray.get());
    updatePauseButtonTitle(page.downloadPauseAllButton, m_downloadDataArray.get());
}

void AFTransferPage::transferCheckboxClicked(QCheckBox *sender)
{
    if (!sender)
        return;
    // The checkbox is nested at some depth in its table, so the parents are climbed up to the
    // nearest TableView.
    platform::ui::TableView *table = nullptr;
    for (QWidget *w = sender->parentWidget(); w && !table; w = w->parentWidget())
        table = qobject_cast<platform::ui::TableView *>(w);
    if (!table || !isTransferPageTable(table))
        return;
    TransferPageState &page = transferPageState();
    const bool upload = table == page.uploadTableView.data();
    QVariantList *rows = (upload ? m_uploadDataArray : m_downloadDataArray).get();
    if (!rows)
        return;
    // The "tag" property holds the row's position, so it has to match the row the cell currently
    // shows.
    const qint64 row = sender->property("tag").toLongLong();
    const bool on = sender->isChecked();
    // The record is written before the table's selection changes. If that change is reported back
    // through tableViewSelectionDidChange, this row already agrees and is not rewritten.
    if (row >= 0 && row < rows->size())
        setSelected(*rows, row, on);
    if (on) {
        table->selectRows({row}, true);
    } else {
        // Unchecking hands the table the whole remaining selection: with rows 1, 3 and 5 selected,
        // unchecking 3 selects 1 and 5.
        QList<qint64> selected = table->selectedRows();
        selected.removeAll(row);
        table->selectRows(selected, false);
        if (selected.isEmpty())
            table->deselectAll();
    }
    updateCheckControls(table, rows);
}

void AFTransferPage::updateCheckControls(platform::ui::TableView *table, const QVariantList *rows)
{
    TransferPageState &page = transferPageState();
    // Any table other than the upload one is treated as the download table, so callers must pass
    // one of this page's two tables.
    const bool upload = table == page.uploadTableView.data();
    updateHeaderCheckboxState(upload ? page.uploadHeaderCell : page.downloadHeaderCell, rows);
    retitle(upload ? page.uploadDeleteAllButton : page.downloadDeleteAllButton, BulkButton::Delete, rows);
    retitle(upload ? page.uploadStartAllButton : page.downloadStartAllButton, BulkButton::Start, rows);
    retitle(upload ? page.uploadPauseAllButton : page.downloadPauseAllButton, BulkButton::Pause, rows);
}

// Works in the opposite direction from transferCheckboxClicked: the table's selection is the
// source and the records follow it.
void AFTransferPage::syncCheckboxStatesWithTableSelection(platform::ui::TableView *table, QVariantList *rows)
{
    if (!table || !rows || rows->isEmpty())
        return;
    const QList<qint64> selection = table->selectedRows();
    const QSet<qint64> chosen(selection.cbegin(), selection.cend());
    QList<qint64> changed;
    // Only rows that differ are rewritten. With rows 0 and 2 selected and records 0 and 1 checked,
    // row 1 is unchecked, row 2 is checked and row 0 stays untouched. A record without "selected"
    // reads as unchecked.
    for (qint64 i = 0; i < rows->size(); ++i) {
        const bool wanted = chosen.contains(i);
        if (rows->at(i).toMap().value(QStringLiteral("selected")).toBool() != wanted) {
            setSelected(*rows, i, wanted);
            changed << i;
        }
    }
    // When records and selection already agree nothing is redrawn, which also ends the round trip
    // of a selection that was itself set from the records.
    if (changed.isEmpty())
        return;
    for (qint64 row : std::as_const(changed))
        table->reloadCell(row, QStringLiteral("checkbox"));
    updateCheckControls(table, rows);
}

namespace {

// The records are written before the selection, so a selection change reported back finds them in
// agreement. A null table still gets its records, header and titles updated, while an empty list
// changes nothing at all.
void selectAllItems(AFTransferPage &window, platform::ui::TableView *table, QVariantList *rows, bool checked,
                    AFCheckboxHeaderCell *header, QPushButton *remove, QPushButton *start, QPushButton *pause)
{
    if (!rows || rows->isEmpty())
        return;
    for (qint64 i = 0; i < rows->size(); ++i)
        setSelected(*rows, i, checked);
    if (table) {
        if (checked) {
            QList<qint64> all;
            for (qint64 i = 0; i < rows->size(); ++i)
                all << i;
            table->selectRows(all, false);
        } else {
            table->deselectAll();
        }
        table->reloadData();
    }
    window.updateHeaderCheckboxState(header, rows);
    retitle(remove, BulkButton::Delete, rows);
    retitle(start, BulkButton::Start, rows);
    retitle(pause, BulkButton::Pause, rows);
}

} // namespace

void AFTransferPage::selectAllUploadItems(bool checked)
{
    TransferPageState &page = transferPageState();
    selectAllItems(*this, page.uploadTableView, m_uploadDataArray.get(), checked, page.uploadHeaderCell,
                   page.uploadDeleteAllButton, page.uploadStartAllButton, page.uploadPauseAllButton);
}

void AFTransferPage::selectAllDownloadItems(bool checked)
{
    TransferPageState &page = transferPageState();
    selectAllItems(*this, page.downloadTableView, m_downloadDataArray.get(), checked, page.downloadHeaderCell,
                   page.downloadDeleteAllButton, page.downloadStartAllButton, page.downloadPauseAllButton);
}

// Here the records are the source: the checked positions are collected first and the selection is
// rebuilt from them after the reload. The old selection can't be kept, because after rows were
// added, removed or reordered its positions may belong to other tasks.
void AFTransferPage::reloadTransferTable(platform::ui::TableView *table)
{
    QVariantList *rows = transferPageRows(table);
    if (!rows) {
        if (table)
            table->reloadData();
        return;
    }
    QList<qint64> checked;
    for (qint64 i = 0; i < rows->size(); ++i)
        if (rows->at(i).toMap().value(QStringLiteral("selected")).toBool())
            checked << i;
    {
        // While this flag is set, tableViewSelectionDidChange returns at once. Otherwise a report
        // of deselectAll() would be taken for the user's choice and would uncheck the records. The
        // rollback restores the former value rather than false, so a nested reload does not end
        // the outer guard early.
        const QScopedValueRollback<bool> guard(m_settingSelectionFromChecks, true);
        table->deselectAll();
        table->reloadData();
        table->selectRows(checked, false);
    }
    // Selection reports were ignored during the reload, so the header and the titles are brought
    // up to date here.
    updateCheckControls(table, rows);
}

void AFTransferPage::tableViewSelectionDidChange(platform::ui::TableView *table)
{
    if (m_settingSelectionFromChecks)
        return;
    if (isTransferPageTable(table))
        syncCheckboxStatesWithTableSelection(table, transferPageRows(table));
}
