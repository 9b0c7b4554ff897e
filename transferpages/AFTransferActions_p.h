/*
 * Small inline helpers for page actions: a lazily made engine object, a delay that the page can
 * take over, modal notices and bounds-checked row access.
 */
#pragma once

// Helpers shared by the transfer page's action files (not part of any interface).
#include "platform/dispatch.h"
#include "platform/ui/modal.h"
#include "platform/ui/notice_alert.h"
#include "transferpages/AFTransferEngineCalls.h"
#include "transferpages/TransferPageState.h"

namespace transferactions {

inline AFTransferEngineCalls &engines(TransferPageState &page)
{
    // The first use stores the object on the page, so later calls share it; one already set on the
    // page is kept.
    if (!page.engines)
        page.engines = std::make_shared<AFTransferEngineCalls>();
    return *page.engines;
}

inline void runAfter(TransferPageState &page, std::chrono::milliseconds delay, std::function<void()> work)
{
    if (page.after)
        page.after(delay, std::move(work));
    else
        platform::DispatchQueue::main()->after(delay, std::move(work));
}

// A one-button alert ("确定"), run modally.
inline void showNotice(platform::ui::AlertStyle style, const QString &message, const QString &informative)
{
    platform::ui::runNoticeAlert(style, message, informative);
}

inline QVariantMap rowAt(const std::shared_ptr<QVariantList> &rows, qint64 row)
{
    // A null list or an index outside 0 to size - 1 gives an empty map, for which rowName returns
    // "未知文件".
    if (!rows || row < 0 || row >= rows->size())
        return {};
    return rows->at(row).toMap();
}

inline QString rowName(const QVariantMap &row)
{
    const QString name = row.value(QStringLiteral("fileName")).toString();
    return name.isEmpty() ? QStringLiteral("未知文件") : name;
}

} // namespace transferactions
