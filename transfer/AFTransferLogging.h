#pragma once

#include <QLoggingCategory>

// Logging categories of the download engine.
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)      // halvern.transfer: the manager's list and scheduling
Q_DECLARE_LOGGING_CATEGORY(lcTransferTask)  // halvern.transfer.task: the task record
Q_DECLARE_LOGGING_CATEGORY(lcTransferStore) // halvern.transfer.store: the saved list and resume data
