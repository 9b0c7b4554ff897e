#pragma once

#include "transferpages/AFTransferActionRules.h"

#include <QString>

#include <memory>

class AFTransferTask;
using AFTransferTaskPtr = std::shared_ptr<AFTransferTask>;

// The one road from the transfer page's actions to the two engines: task look-up by identifier
// and the calls of AFTransferActionRules. The shared engines unless a test puts a recorder in.
class AFTransferEngineCalls {
public:
    using EngineCall = AFTransferActionRules::EngineCall;

    virtual ~AFTransferEngineCalls() = default;

    virtual AFTransferTaskPtr downloadTask(const QString &taskID) const;
    virtual AFTransferTaskPtr uploadTask(const QString &taskID) const;
    virtual void callDownloadEngine(EngineCall call, const AFTransferTaskPtr &task);
    virtual void callUploadEngine(EngineCall call, const AFTransferTaskPtr &task);

    void callDownloadEngine(const QList<EngineCall> &calls, const AFTransferTaskPtr &task);
    void callUploadEngine(const QList<EngineCall> &calls, const AFTransferTaskPtr &task);
};
