#pragma once

// The holder of the shared drag-and-drop upload handler; not for use outside upload/.

#include "model/AFSharedInstance.h"

class AFDragUploadHandler;

namespace afupload {
AFSharedInstance<AFDragUploadHandler> &dragUploadHandlerHolder();
} // namespace afupload
