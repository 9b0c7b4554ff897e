#pragma once

#include "media/AFAudioInfo.h"

#include <QList>
#include <QString>

// The player's lyrics, without widgets: the LRC reading the view uses (title, artist and album
// tags as lines at -2, untimed lines at -1), the choice of the current line, the styled text and
// the scroll offset that centres a line.
namespace AFAudioLyrics {

inline constexpr double kTagLineTime = -2;
inline constexpr double kUntimedLineTime = -1;

// One line per non-blank line: "[ti:x]" → x, "[ar:x]" → "演唱：x", "[al:x]" → "专辑：x" (keys in
// any case); other lone tags dropped; a timed line keeps the first time tag's time and loses every
// bracketed tag; an untimed line is kept as it stands. A timed line left empty stays (it is never
// shown). Sorted by time; lines of equal time keep their order.
QList<AFLyricLine> parseLyrics(const QString &text);

// The last line whose time is 0 or more and not above `time`; -1 when none is.
qint64 currentLineIndex(const QList<AFLyricLine> &lines, double time);

// The lines with text as styled text (one paragraph each, centred, 12 apart), and where the
// highlighted line starts and how long it is with its line break (start -1 when none is shown).
// `highlight` -1 with `firstDisplay` gives the plain first display (all lines white 0.6); any other
// call gives the highlight style (the current line 18 medium white, the rest 16 white 0.5).
struct StyledLyrics {
    QString html;
    qint64 highlightStart = -1;
    qint64 highlightLength = 0;
};
StyledLyrics styledLyrics(const QList<AFLyricLine> &lines, qint64 highlight, bool firstDisplay);

// The paragraph that shows line `index` in the styled text (lines without text have none): -1
// when the line is not shown or out of range.
qint64 blockOfLine(const QList<AFLyricLine> &lines, qint64 index);

// The vertical offset that centres a line of the given top and height in a visible area of height
// `visibleHeight`: raised to 0, then lowered to contentHeight - visibleHeight (which is negative for
// a text shorter than the area).
double scrollOffset(double lineTop, double lineHeight, double visibleHeight, double contentHeight);

// What the lyrics show before the first track.
QString defaultLyricsText();

} // namespace AFAudioLyrics
