/*
 * Turns lyric text into a time-sorted list of lines, finds the line for a playback time, and
 * renders the list as HTML with that line emphasised. The functions keep no playback state: the
 * caller passes the same list and index between them. Lines with empty text stay in the list but
 * get no paragraph, so list indexes and paragraph numbers differ, and blockOfLine() converts one
 * to the other.
 */
#include "media/windows/AFAudioLyrics.h"

#include <QRegularExpression>

#include <algorithm>

namespace AFAudioLyrics {
namespace {

// Escaping makes "<" or "&" in a lyric show as text. Both values go in through one arg() call, so
// a "%1" inside a lyric is not taken for a place to fill.
QString paragraph(const QString &text, const QString &style)
{
    return QStringLiteral("<p align=\"center\" style=\"margin-top:0px; margin-bottom:12px; %1\">%2</p>")
        .arg(style, text.toHtmlEscaped());
}

} // namespace

QList<AFLyricLine> parseLyrics(const QString &text)
{
    static const QRegularExpression wholeTag(QStringLiteral("^\\[[^:]+:[^\\]]+\\]$"));
    static const QRegularExpression knownTag(QStringLiteral("\\[(ti|ar|al):(.*)\\]"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression timeTag(QStringLiteral("\\[([0-9]+):([0-9\\.]+)\\]"));
    static const QRegularExpression anyTag(QStringLiteral("\\[[^\\]]*\\]"));

    QList<AFLyricLine> lines;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // A line that is one single tag ends here: ti, ar and al become header lines, and others
        // are dropped, including a time stamp with no words after it, such as "[01:23.5]".
        if (wholeTag.match(line).hasMatch()) {
            const QRegularExpressionMatch tag = knownTag.match(line);
            if (!tag.hasMatch())
                continue;
            const QString key = tag.captured(1).toLower();
            const QString value = tag.captured(2);
            if (key == QLatin1String("ti"))
                lines.append({kTagLineTime, value});
            else if (key == QLatin1String("ar"))
                lines.append({kTagLineTime, QStringLiteral("演唱：%1").arg(value)});
            else
                lines.append({kTagLineTime, QStringLiteral("专辑：%1").arg(value)});
            continue;
        }
        const QRegularExpressionMatch first = timeTag.match(line);
        if (!first.hasMatch()) {
            lines.append({kUntimedLineTime, line});
            continue;
        }
        // The first stamp sets the time: "[01:23.5]" gives 60 + 23.5 = 83.5 seconds. Further
        // stamps on the line are only removed from its text.
        const double time = first.captured(1).toLongLong() * 60.0 + first.captured(2).toDouble();
        QString rest = line;
        rest.remove(timeTag);
        rest.remove(anyTag);
        while (!rest.isEmpty() && (rest.front() == QLatin1Char(' ') || rest.front() == QLatin1Char('\t')))
            rest.remove(0, 1);
        while (!rest.isEmpty() && (rest.back() == QLatin1Char(' ') || rest.back() == QLatin1Char('\t')))
            rest.chop(1);
        lines.append({time, rest});
    }
    // Stable, so lines with equal times, such as the untimed ones that share one constant, keep
    // their order in the text.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const AFLyricLine &a, const AFLyricLine &b) { return a.time < b.time; });
    return lines;
}

qint64 currentLineIndex(const QList<AFLyricLine> &lines, double time)
{
    // Relies on the sorting by time: the first hit from the end is the latest line already begun.
    // With times 5, 10 and 10, time 12 gives index 2 and time 3 gives -1. A line with a negative
    // time is never current.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const double lineTime = lines.at(i).time;
        if (lineTime >= 0 && lineTime <= time)
            return i;
    }
    return -1;
}

StyledLyrics styledLyrics(const QList<AFLyricLine> &lines, qint64 highlight, bool firstDisplay)
{
    static const QString plainStyle = QStringLiteral("font-size:16px; color:#999999;");
    static const QString otherStyle = QStringLiteral("font-size:16px; color:#808080;");
    static const QString currentStyle = QStringLiteral("font-size:18px; font-weight:500; color:#ffffff;");
    StyledLyrics styled;
    QString html;
    html.reserve(lines.size() * 96);
    qint64 position = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &text = lines.at(i).text;
        if (text.isEmpty())
            continue;
        const bool current = !firstDisplay && i == highlight;
        if (current) {
            // Positions count the unescaped text plus one separator per paragraph, not the HTML.
            // For "ab", "" and "cde" with highlight 2, the start is 3 and the length 4, separator
            // included.
            styled.highlightStart = position;
            styled.highlightLength = text.size() + 1;
        }
        html += paragraph(text, firstDisplay ? plainStyle : current ? currentStyle : otherStyle);
        position += text.size() + 1;
    }
    styled.html = html;
    return styled;
}

// Counts the lines with text before the index, which matches the paragraphs styledLyrics() writes:
// for "ab", "" and "cde", index 2 is block 1. It must skip the same lines as that function.
qint64 blockOfLine(const QList<AFLyricLine> &lines, qint64 index)
{
    if (index < 0 || index >= lines.size() || lines.at(index).text.isEmpty())
        return -1;
    qint64 block = 0;
    for (qint64 i = 0; i < index; ++i)
        if (!lines.at(i).text.isEmpty())
            ++block;
    return block;
}

double scrollOffset(double lineTop, double lineHeight, double visibleHeight, double contentHeight)
{
    double y = lineTop + lineHeight / 2 - visibleHeight / 2;
    if (y < 0)
        y = 0;
    if (y > contentHeight - visibleHeight)
        y = contentHeight - visibleHeight;
    return y;
}

// Carries no tags, so parseLyrics() turns it into six untimed lines and drops the blank one.
QString defaultLyricsText()
{
    return QStringLiteral("专辑：云端旋律\n\n轻轻按下播放\n让歌声从云端落下\n每一句歌词\n都会随着旋律亮起\n静静聆听");
}

} // namespace AFAudioLyrics
