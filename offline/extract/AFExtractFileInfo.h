#pragma once

#include <QString>

#include <memory>

// One entry of an archive listing, as the service lists it. Its name is only ever a text sent
// back to the service; it never becomes a local path.
struct AFExtractFileInfo {
    QString fileName;     // "file_name": the entry's name as listed
    QString ico;          // "ico": the service's file-type code, stored only
    qint64 size = 0;      // "size"
    qint64 fileCategory = 0; // "file_category": 0 folder, anything else a file
    bool selected = false;   // the row's check mark
    QString fullPath;     // the path inside the archive (the listing's folder trail and the name)
};

using AFExtractFileInfoPtr = std::shared_ptr<AFExtractFileInfo>;
