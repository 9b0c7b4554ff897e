/*
 * Answers a detail panel toggle with one log line and changes no state.
 */
#include "mainwindow/AFMainWindowController.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcDetailToggle, "halvern.fileactions.detail")
}

void AFMainWindowController::toggleDetailPanel()
{
    qCInfo(lcDetailToggle).noquote() << QStringLiteral("[详情面板] 切换");
}
