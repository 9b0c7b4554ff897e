#pragma once

#include "platform/error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AFTransferTask;
namespace platform {
class UserDefaults;
}

// Deletion of a download's local data, without any widget: the downloaded file or folder, and
// the traces a download leaves on disk. Runs on any thread; nothing here touches the engines.
//
//   deleteLocalFileForTask ─ no local path ─────────────→ error -1
//                          ─ a protected folder ────────→ error -4, nothing removed
//                          ─ nothing at the path ───────→ success
//                          ─ a symbolic link ───────────→ the link goes, never its target
//                          ─ a file ────────────────────→ removed
//                          └ a folder ──────────────────→ deleteDirectoryRecursively
//
// The recursive deletion removes links as entries and never walks into them, and stops at the
// first entry that cannot be removed (what went before stays gone).
class AFDownloadDeletion {
public:
    static inline const QString kErrorDomain = QStringLiteral("AFMainWindowController");
    enum Code { NoLocalPath = -1, NotAFolder = -2, RemovalFailed = -3, ProtectedPath = -4 };

    struct Options {
        // The download folder; its own path and every folder above it are never deleted.
        QString downloadFolder;
        // The home folder; empty: the user's home.
        QString homeFolder;
        // Asked before each removal; true makes that removal fail as a permission error would
        // (tests that run with the rights to remove anything).
        std::function<bool(const QString &path)> failRemoval;
    };

    struct Result {
        bool success = false;
        std::optional<platform::Error> error;
    };

    explicit AFDownloadDeletion(Options options);

    Result deleteLocalFileForTask(const AFTransferTask &task) const;
    // A folder and everything in it; error -2 when the path is no folder.
    Result deleteDirectoryRecursively(const QString &path) const;
    // "/", the home folder, the download folder and every folder above one of them.
    bool isProtectedPath(const QString &path) const;

private:
    bool removeEntry(const QString &path, bool folder, std::optional<platform::Error> &error) const;

    Options m_options;
};

// The traces a download leaves besides its file: the preference "task_<ID>", the entry named
// after the ID in the temporary folder, the task's entry in "download_tasks.plist" in the
// Documents folder and "<ID>.resume" in "Halvern_MacOS/ResumeData" under the data home. Names
// made from the ID go through the safe-path helper; an ID that is no safe name touches no file.
class AFDownloadTraces {
public:
    struct Options {
        QString temporaryFolder;  // empty: the standard ones, read at the call
        QString documentsFolder;
        QString resumeDataFolder;
        platform::UserDefaults *defaults = nullptr; // empty: the standard defaults
    };

    AFDownloadTraces();
    explicit AFDownloadTraces(Options options);

    static QString standardResumeDataFolder();

    // Removes the four traces of the task, each only when present, logging each step; a failed
    // step is logged and the next one runs. False without a task identifier.
    bool removeTaskFromPersistentStorage(const AFTransferTask &task) const;
    // Drops the task's entries from "download_tasks.plist"; true when the file was rewritten.
    bool removeTaskFromDatabase(const AFTransferTask &task) const;

private:
    QString temporaryFolder() const;
    QString documentsFolder() const;
    QString resumeDataFolder() const;

    Options m_options;
};
