#pragma once

// The process's file-creation mask (umask), as the code that sets a file's final mode by hand
// needs it: a downloaded file gets 0666 less the mask, like any file the user's programs make.
//
// umask(2) can only be read by setting it, which would race with other threads creating files,
// and the kernel's one other report of it (/proc/self/status) costs an open, two reads and the
// formatting of the whole status page. So the mask is read from there once and kept; the process
// changes its mask only through setFileCreationMask, which keeps the copy current.

#include <sys/types.h>

#include <string_view>

namespace platform {

// The current mask (permission bits only).
mode_t fileCreationMask();

// Sets the process's mask to `mask` and returns the one it replaces.
mode_t setFileCreationMask(mode_t mask);

// The mask in a /proc/<pid>/status text ("Umask:\t0022"); nothing found: `fallback`.
mode_t creationMaskFromStatus(std::string_view status, mode_t fallback);

} // namespace platform
