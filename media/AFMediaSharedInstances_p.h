#pragma once

// The media engine's shared instances; shared between the folder's source files only.
// AFMediaTestSeams::resetSharedState() drops them.

#include "model/AFSharedInstance.h"

class AFAudioPlayerManager;

namespace media_detail {

AFSharedInstance<AFAudioPlayerManager> &audioPlayerManagerHolder();

} // namespace media_detail
