#pragma once

#include "model/AFErrors.h"
#include "platform/error.h"

#include <QString>

#include <functional>
#include <optional>

// SHA-1 of a whole local file, read in chunks, as 40 upper-case hexadecimal characters: the form
// in which the service identifies file contents. Memory per computation is one chunk (16 KiB below
// 1 MiB, 256 KiB below 100 MiB, 1 MiB above). Progress (a fraction from 0 to 1) is reported at most
// about ten times a second or once per percent, always asynchronously on the main queue.
//
// Errors: domain "AFSHAUtilityError", -1 "文件不存在", -3 "无法打开文件", -4 "读取文件时发生错误: %@";
// a failure to read the file's attributes passes on the file system's error.
class AFSHAUtility {
public:
    using Progress = std::function<void(double fraction)>;
    using Completion = std::function<void(const std::optional<QString> &sha1, const platform::OptionalError &error)>;

    AFSHAUtility() = delete;

    // Runs on the default-priority global queue; `completion` (required) runs on the main queue.
    static void calculateSHA1ForFileAtPath(const QString &path, Progress progress, Completion completion);
    // Runs on the caller's thread.
    static std::optional<QString> calculateSHA1ForFileAtPath(const QString &path, const Progress &progress,
                                                             platform::OptionalError *error = nullptr);
    static std::optional<QString> calculateSHA1ForFileAtPath(const QString &path);
    // True for a missing or empty expected digest; otherwise whether the file's digest matches it,
    // ignoring letter case (false when it cannot be computed).
    static bool verifyFileAtPath(const QString &path, const QString &expectedSHA1);

    static qint64 chunkSizeForFileSize(qint64 fileSize);
};

