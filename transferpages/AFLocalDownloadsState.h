#pragma once

#include "platform/ui/table_view.h"

#include <QPointer>
#include <QVariantList>

#include <memory>

// The state of the local-downloads page ("已下本地"): what lies directly in the download folder.
// The table is kept after the page is left; every opening builds a new one.
struct AFLocalDownloadsState {
    QPointer<platform::ui::TableView> localDownloadsTableView;
    std::shared_ptr<QVariantList> localDownloadFiles; // none until the page is first shown
    quint64 loadTicket = 0; // the newest read of the folder
    bool loading = false;   // a read is on its way
};
