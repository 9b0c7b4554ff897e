/*
 * Passes the reset on to the drop target's own function, declared by hand.
 */
#include "upload/windows/AFUploadWindowsTestSeams.h"

void resetDragUploadDropTarget(); // AFDragUploadDropTarget.cpp

namespace AFUploadWindowsTestSeams {

void resetSharedState() { resetDragUploadDropTarget(); }

} // namespace AFUploadWindowsTestSeams
