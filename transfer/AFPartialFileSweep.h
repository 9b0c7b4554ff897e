#pragma once

#include <QDateTime>
#include <QStringList>

// Clears what downloads killed at a bad moment leave behind: the one-stream partial files
// ("HalvernDownload_*.tmp") that no saved resume data names, and the temporaries of resume files
// whose atomic write was cut (".<name>.resumedata.XXXXXX" in the task folders).
namespace AFPartialFileSweep {

inline constexpr int kQuietSeconds = 600;

// Looks in `folders` (the folders downloads write into) for partial files, and in the task folders
// one level below each of `resumeRoots` for resume data and cut temporaries. Removes plain files
// (never links) that nothing owns and that have not changed for `quietSeconds` before `now`, so a
// download under way is never touched. Returns the removed paths.
QStringList sweep(const QStringList &folders, const QStringList &resumeRoots, const QDateTime &now,
                  int quietSeconds = kQuietSeconds);

} // namespace AFPartialFileSweep
