#pragma once

#include "upload/AFUploadEngine.h"

// What tests need to start from the state of a new process with the upload engine. Product code
// never calls it. AFUploadEngineStartFresh (AFUploadEngine.h) does the same with other settings.
namespace AFUploadTestSeams {

// Drops the upload manager (cancelling its operations), the drag-and-drop handler, the upload
// API, the whole-data upload manager, the object-store bridge and the target cache, with the
// product's settings for the instances made afterwards.
void resetSharedState();

} // namespace AFUploadTestSeams
