/*
 * Feeds the table view from the backup page: row count and row widgets are read from the page on
 * each call, so nothing is cached here and columns make no difference.
 */
#pragma once

// The backup page's table source and logging category.
#include "backup/windows/AFBackupPageRows.h"
#include "backup/windows/AFBackupViewController.h"
#include "platform/ui/table_view.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBackupPage)

class AFBackupViewController::TableSource final : public platform::ui::TableViewDataSource {
public:
    explicit TableSource(AFBackupViewController &page) : m_page(page) {}

    qint64 numberOfRowsInTableView(platform::ui::TableView *) override { return m_page.currentDisplayData().size(); }
    QWidget *viewForTableColumn(platform::ui::TableView *, const QString &, qint64 row) override
    {
        return m_page.createContentCellViewForRow(row);
    }
    double heightOfRow(platform::ui::TableView *, qint64) override { return 72; }

private:
    // A reference, not a copy, so the page must outlive this source.
    AFBackupViewController &m_page;
};
