#pragma once

#include <QString>

#include <optional>

// What a file upload asks of the folder upload that owns it: the target already found for a
// directory of the folder (a path relative to the folder's destination, "a/b").
class AFUploadTargetLookup {
public:
    virtual ~AFUploadTargetLookup() = default;
    virtual std::optional<QString> getCachedTargetForPath(const QString &directoryPath) = 0;
};
