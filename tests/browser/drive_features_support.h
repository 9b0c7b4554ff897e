#pragma once

// A clock the drive page's grid and hover timers run on, moved by the test.
#include "tests/support/manual_timer_source.h"

#include <QByteArray>
#include <QtGlobal>

namespace drivetest {

// While it lives, the application's artwork is read from the source tree.
struct SourceArtwork {
    SourceArtwork() { qputenv("HALVERN_BUNDLE_DIR", QByteArray(HALVERN_SOURCE_DIR)); }
    ~SourceArtwork() { qunsetenv("HALVERN_BUNDLE_DIR"); }
};

using ManualClock = tests::ManualTimerSource;

} // namespace drivetest
