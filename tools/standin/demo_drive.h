#pragma once

// The drive a person meets in a local run of the stand-in: kept in the data folder across runs
// ("drive.json" beside the file contents), and seeded on the first run with a small tree: folders,
// an image, documents, an audio and a video file, names in Chinese with spaces, a file over
// 200 MiB made on the spot (so ranged downloads show), a label, a starred file and an item in the
// recycle bin. The storage card reads its usage from the tree, so it is the seed's real size.

#include <QString>

namespace standin {

class VexoService;

class DemoDrive {
public:
    // The size of the large file of the seed (250 MiB).
    static constexpr qint64 kLargeFileSize = 250LL * 1024 * 1024;

    // Loads the drive saved in the service's data folder, with the login sessions saved beside it,
    // or seeds the demo drive when there is none. The labels are the demo drive's in either case.
    // False, with a reason, when a saved drive cannot be read or the seed cannot be written.
    static bool open(VexoService &service, QString *error);
    // Writes the drive, and the login sessions, to the data folder when they changed since they
    // were last read or written.
    static void save(VexoService &service);
    // Where the drive is kept.
    static QString savedDrivePath(VexoService &service);
};

} // namespace standin
