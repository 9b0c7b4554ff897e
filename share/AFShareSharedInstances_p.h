#pragma once

// The sharing and notes engine's shared instances; shared between the folder's source files only.
// AFShareTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

class AFNotesManager;

namespace afshare {

AFSharedInstance<AFNotesManager> &notesManagerInstance();

} // namespace afshare
