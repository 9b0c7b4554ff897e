#pragma once

#include <QLoggingCategory>

// Logging categories of the upload engine's stand-alone services.
Q_DECLARE_LOGGING_CATEGORY(lcUploadQueue)    // halvern.upload.queue: the named upload queues
Q_DECLARE_LOGGING_CATEGORY(lcOSSService)     // halvern.upload.ossservice: the alternative object-store service
Q_DECLARE_LOGGING_CATEGORY(lcLargeFolder)    // halvern.upload.largefolder: the large-folder optimiser
