#pragma once

// The platform layer's process-wide state that a fresh start puts back; shared between the
// folder's source files only (platform/test_seams.cpp).

class QString;

namespace platform::detail {

// Writes the standard preferences and puts them aside; the next standardUserDefaults() reads the
// file again. The old instance stays valid for references still held to it (never freed).
void resetStandardUserDefaults();
// The bundle folder that mainBundle() returns before anything else; empty: none.
void setMainBundleOverride(const QString &bundlePath);
// Empties the shared cookie store in memory, leaving its file as it is; with `reload`, reads the
// file again as a new process would.
void forgetSharedCookies(bool reload);

} // namespace platform::detail
