#pragma once

#include "platform/ui/table_view.h"

#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>

class QWidget;

// The state of the recent-uploads page ("最近上传"): the service's record of the user's uploads,
// a page at a time. Page numbers count from 1. The table is kept after the page is left; every
// opening builds a new one.
struct AFUploadListState {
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
};
