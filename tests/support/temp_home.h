#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace tests {

// Gives the process a temporary HOME with XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR, TMPDIR and the Documents and Downloads folders inside it, removed at exit.
class TempHome {
public:
    // Called once by the test main before anything reads the environment.
    static void installProcessHome();
    // The current temporary home.
    static QString path();
    // Empties the home (between cases that share a process).
    static void reset();
};

} // namespace tests
