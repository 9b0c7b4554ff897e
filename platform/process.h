#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace platform {

// Process launch with an argument vector. No function here takes a command line or runs a shell:
// `program` is the executable (a path, or a name looked up in PATH) and every argument reaches it
// byte for byte, spaces, quotes and "$(...)" included.

// Starts `program` detached from this process (it outlives us). Returns its pid, or std::nullopt
// with `error` (kProcessFailedToStart) when it could not be started.
std::optional<qint64> launchDetached(const QString &program, const QStringList &arguments,
                                     const QString &workingDirectory = {},
                                     std::optional<Error> *error = nullptr);

// True while the process exists and has not ended (a zombie counts as ended). A process of
// another user counts as running.
bool isProcessRunning(qint64 pid);

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false; // ended by a signal
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs `program` to its end and collects its output. Usable from any thread (no event loop
// needed). On time-out the process is killed and std::nullopt returned with `error` (code
// kProcessTimedOut); a start failure gives std::nullopt with kProcessFailedToStart. Both are in
// NSCocoaErrorDomain. A non-zero exit is a result, not an error.
inline constexpr int kProcessFailedToStart = 4;
inline constexpr int kProcessTimedOut = 3072;
std::optional<ProcessResult> run(const QString &program, const QStringList &arguments,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                 std::optional<Error> *error = nullptr,
                                 const QByteArray &standardInput = {},
                                 const QString &workingDirectory = {});

} // namespace platform
