#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace platform {

// uniqueSafePathInFolder (file_util.h), where a path that `isTaken` accepts counts as taken too
// (a name promised to a download that has not written its file yet, say).
std::optional<QString> uniqueSafePathInFolder(const QString &folder, const QString &name,
                                              const std::function<bool(const QString &path)> &isTaken);

} // namespace platform
