#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

class SpareFiles;

// Writes `data` to `path` atomically: a temporary file in the same folder, synced, then renamed
// over the entry and the folder synced, so readers see the old or the new content, never a mix.
// The folder must exist. The temporary file is created readable by the user only and given its
// final permissions before any byte is written: `mode` (e.g. 0600 for files holding session data),
// else those of the regular file being replaced, else 0644. A symbolic link standing where the
// file belongs is replaced by the file; its target is never written. Errors are in
// NSCocoaErrorDomain (512: could not write).
std::optional<Error> writeFileAtomically(const QString &path, const QByteArray &data, int mode = -1);

// The steps of an atomic write, in order. After the rename the folder itself is synced, so that
// the new entry survives a power cut as well as a crash.
enum class AtomicWriteStep { Write, Sync, Rename, SyncFolder };
struct AtomicWriteOptions {
    int mode = -1;
    // Asked before each step; true makes that step fail as a full disk or an I/O error would.
    // Lets a caller's tests see what a failure at each step leaves behind.
    std::function<bool(AtomicWriteStep step)> failStep;
    // False skips the two syncs (and asks nothing for them): the file is still replaced whole,
    // and the new content outlives the process at once, but not a power cut until the system
    // writes it back. For files that something written with the syncs carries again soon after.
    bool sync = true;
    // When set, the temporary file is a spare of the folder when it has one, and the file
    // replaced is kept as the folder's next spare instead of being freed (see SpareFiles).
    SpareFiles *spares = nullptr;
};
std::optional<Error> writeFileAtomically(const QString &path, const QByteArray &data,
                                         const AtomicWriteOptions &options);

// Moves a state file that cannot be read to "<path>.corrupt-<UTC stamp>" (with "-<n>" added when
// that is taken), so that the program starts afresh and the file stays for a look. A symbolic
// link is moved itself. The new path, or std::nullopt when it could not be moved.
std::optional<QString> moveCorruptFileAside(const QString &path);

// Reads a whole regular file; std::nullopt (and `error`, 260 missing / 256 unreadable or larger
// than `maxSize` when that is >= 0) on failure.
std::optional<QByteArray> readWholeFile(const QString &path, std::optional<Error> *error = nullptr,
                                        qint64 maxSize = -1);

// Gives the regular file at `path` (created when missing, mode 0644, never through a symbolic
// link) a length of `size` bytes with its blocks reserved on disk (posix_fallocate), so a full disk
// shows here and not in the middle of a transfer. Bytes already in the file are kept; the rest
// reads as zeros. Errors are in NSPOSIXErrorDomain with the errno as code (28 for a full disk).
std::optional<Error> preallocateFile(const QString &path, qint64 size);

// ---- The safe-path helper ----------------------------------------------------------------------
// Every local path made from a name that came from outside (the service, an archive, a dropped
// file, a task list) is built by these functions and nothing else.
//
// A safe name is ONE path component: not empty, not "." or "..", no "/" and no NUL or other
// control characters (U+0000-U+001F, U+007F), at most 255 bytes in UTF-8. Nothing is stripped
// or rewritten silently: an unsafe name is refused.
bool isSafeFileName(const QString &name);

// <folder>/<name> when `name` is safe and the result, after resolving symbolic links of the folder
// (and of the entry, when it exists), is inside the folder. The entry may exist: use this to
// find something, not to create a file that must not replace another.
std::optional<QString> safePathInFolder(const QString &folder, const QString &name);

// The relative form: <folder>/<a>/<b>/... for a path of components joined by "/", each of which
// must be a safe name (so no empty component, no "..", no leading or doubled "/"). The result,
// after resolving the symbolic links of its deepest existing part, must lie inside the folder.
// Missing components are allowed (the path may be created afterwards).
std::optional<QString> safeRelativePathInFolder(const QString &folder, const QString &relativePath);

// Like safePathInFolder, but never an existing entry (a dangling symbolic link counts as
// existing): when <folder>/<name> is taken, tries "stem (1).ext", "stem (2).ext", ... (the
// extension is the part after the last dot; a leading dot does not start one). The name is only
// picked, not reserved; use createUniqueFile to create it without a race.
std::optional<QString> uniqueSafePathInFolder(const QString &folder, const QString &name);

// Picks a name as uniqueSafePathInFolder does and creates it as an empty file exclusively
// (O_CREAT|O_EXCL), retrying with the next number if another process got there first.
std::optional<QString> createUniqueFile(const QString &folder, const QString &name, int mode = 0644);

} // namespace platform
