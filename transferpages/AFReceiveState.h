#pragma once

#include "platform/ui/table_view.h"

#include <QLineEdit>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

// The recent-receives page's state. The rows and totals outlive the page's views: a new visit
// shows the rows kept from the last one until its first reply arrives.
struct ReceiveState {
    QPointer<platform::ui::TableView> tableView;
    QVariantList dataArray; // receive row records
    QPointer<QLineEdit> shareLinkField;
    QPointer<QWidget> paginationView;
    qint64 currentPage = 1;
    qint64 totalPages = 1;
    qint64 totalCount = 0;
    // The load whose reply may still be applied: every load takes the next number and a reply
    // of an earlier one is dropped.
    quint64 loadTicket = 0;
};
