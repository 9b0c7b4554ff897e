#pragma once

#include "platform/ui/table_view.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

class QWidget;

// The state of the drive area's two transfer lists, held by the main window controller next to
// the shell's records: the service's record of recent uploads ("最近上传") and the local download
// folder ("已下本地"). Page numbers count from 1. The tables are kept after their page is left;
// every opening builds new ones.
struct TransferListsState {
    // ---- recent uploads ----
    QPointer<platform::ui::TableView> uploadListTableView;
    std::shared_ptr<QVariantList> uploadListData; // the loaded page's records; none before the first load
    QPointer<QWidget> uploadListPaginationView;
    qint64 uploadListCurrentPage = 0; // the page shown (changes when its reply is applied)
    qint64 uploadListTotalPages = 0;
    qint64 uploadListTotalCount = 0;
    // The page asked for last and its request number: a page reply is applied only while it
    // answers the request sent last.
    qint64 uploadListRequestedPage = 0;
    quint64 uploadListRequestSerial = 0;

    // ---- local downloads ----
    QPointer<platform::ui::TableView> localDownloadsTableView;
    std::shared_ptr<QVariantList> localDownloadFiles; // none until the page is first shown
};
