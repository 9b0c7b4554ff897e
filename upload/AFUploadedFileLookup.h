#pragma once

#include "platform/error.h"

#include <QString>

#include <functional>
#include <optional>

// Whether a folder of the drive already holds a file of a given name and SHA-1: the folder's
// listing, read page by page on the main thread until the file shows or the listing ends (an
// empty or repeated page, the announced count, or the listing ceiling).
//
// An upload whose object the store has filed, but whose answer never came (the process ended in
// between), is finished although its record says otherwise: this is how it finds out.
class AFUploadedFileLookup {
public:
    using Completion = std::function<void(bool found, const platform::OptionalError &error)>;

    // The folder identifier of an upload target ("U_1_<folder>"); nothing for another form.
    static std::optional<QString> folderOfTarget(const QString &target);
    // Called on the main thread; the completion runs there exactly once.
    static void findFile(const QString &folderID, const QString &name, const QString &sha1, Completion completion);
};
