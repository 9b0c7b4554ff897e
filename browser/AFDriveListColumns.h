#pragma once

// The narrowest the drive list's name column gets, however little room the detail panel leaves:
// past that the list scrolls sideways.
inline constexpr int kDriveNameColumnMinimumWidth = 240;
