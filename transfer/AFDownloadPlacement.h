#pragma once

#include <QString>

#include <optional>

// Puts a finished download in place without ever replacing, truncating or following what stands
// at its path: the user's own file, a hard link to a file elsewhere or a symbolic link stays as it
// is, and the download takes the first free name beside it ("stem (1).ext", "stem (2).ext", ...).
namespace AFDownloadPlacement {

// Moves `from` to `wanted` or, when an entry stands there, to the first free name beside it, in
// one step that never replaces an entry; the file gets mode 0666 less the process's file-creation
// mask (platform::fileCreationMask). The path taken; nothing when no move was possible (errno
// tells why).
std::optional<QString> moveToFreeName(const QString &from, const QString &wanted);

// Creates an empty file (mode 0666 less the umask) at `wanted` or the first free name beside it,
// exclusively. Its path, or nothing.
std::optional<QString> createEmptyAtFreeName(const QString &wanted);

} // namespace AFDownloadPlacement
