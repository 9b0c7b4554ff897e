#pragma once

#include "model/AFFileNode.h"

#include <memory>

// Extraction of archives stored in the drive, done by the service.
class AFCloudExtractManager {
public:
    static std::shared_ptr<AFCloudExtractManager> sharedManager();

    // A file (not a folder) whose extension, lower-cased, is zip, rar, 7z, tar, gz, bz2, xz or iso.
    static bool isCompressedFile(const AFFileNodePtr &file);
    // Starts the extraction of an archive (by its pick code, else its file ID). The service
    // exchange and its windows come with the extraction itself; until then the request is logged.
    void startExtractProcess(const AFFileNodePtr &file);
};
