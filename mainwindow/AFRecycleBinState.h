#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>

class QLineEdit;
class QPushButton;
class QWidget;
namespace platform::ui {
class TableView;
}

// The recycle-bin page: its views (new on every visit), the rows of the page shown and the
// identifiers ticked. Pages count from 1.
struct AFRecycleBinState {
    QPointer<platform::ui::TableView> recycleBinTableView;
    QPointer<QWidget> recycleBinPaginationView;
    QPointer<QLineEdit> jumpField;
    QVariantList recycleBinItems;
    QSet<QString> recycleBinSelectedItems;
    qint64 recycleBinCurrentPage = 1;
    qint64 recycleBinPageSize = 40;
    qint64 recycleBinTotalCount = 0;
    qint64 recycleBinTotalPages = 0;
    qint64 recycleBinRbPass = 0;
    quint64 listGeneration = 0; // a list reply for an older request is dropped
    bool reloadingTable = false; // the page's own reloads do not count as the user's selection
};

// The shared-files page: the share table (new on every visit), its rows and the two tabs.
struct AFSharedFilesState {
    QPointer<platform::ui::TableView> shareTableView;
    QVariantList shareDataArray;
    QPointer<QPushButton> shareTab;
    QPointer<QPushButton> publicShareTab;
};
