#pragma once

#include <QtGlobal>

class QLoggingCategory;
class QString;

namespace platform {

// Sends the program's Qt log lines to standard error through a writer thread, in the format
// Qt's own handler uses (QT_MESSAGE_PATTERN is honoured).
//
// Debug and info lines are queued: the thread that logs only formats its line, and the writer
// puts what gathered in a few milliseconds out in one write. A warning, critical or fatal line is
// written at once, after every line queued before it, so that the lines around a failure are on
// the stream before the program goes on (or ends). Lines still queued when the process exits are
// written then. Call it once, early in main(); a second call does nothing.
void installBufferedLogOutput();

// Writes every queued line now (also called at exit).
void flushLogOutput();

// Logs `line` as it stands in `category` at `type`, when the category has that level enabled:
// the same message as `qCInfo(category).noquote() << line` (for QtInfoMsg), handed to the message
// handler without building a debug stream around it.
void logLine(QtMsgType type, const QLoggingCategory &category, const QString &line);

} // namespace platform
