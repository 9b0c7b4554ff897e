/*
 * Shows a track's lyrics as rich text, marks the line being played and scrolls it into view.
 * updateLyricsDisplay parses the text and draws it unmarked; updateLyricHighlight then compares
 * the line for m_currentPlayTime with m_currentLyricIndex and restyles only on a change.
 * m_lyricsHighlightStyled records whether the document already has its highlight form, in which
 * case two paragraphs are restyled instead of the whole text. setupLyricsView has to run first,
 * since the other functions use the text view and the scroll animation it creates.
 */
#include "media/windows/AFAudioPlayerView.h"

#include "media/windows/AFAudioLyrics.h"
#include "platform/ui/colors.h"

#include <QAbstractTextDocumentLayout>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QVariantAnimation>

Q_DECLARE_LOGGING_CATEGORY(lcAudioPlayerView)

void AFAudioPlayerView::setupLyricsView()
{
    m_lyricsTextView = new QTextEdit(m_lyricsView);
    m_lyricsTextView->setObjectName(QStringLiteral("lyricsTextView"));
    m_lyricsTextView->setReadOnly(true);
    m_lyricsTextView->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lyricsTextView->setAcceptRichText(true);
    m_lyricsTextView->setFrameShape(QFrame::NoFrame);
    m_lyricsTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lyricsTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_lyricsTextView->setLineWrapMode(QTextEdit::WidgetWidth);
    m_lyricsTextView->setFont(platform::ui::systemFont(16));
    m_lyricsTextView->setStyleSheet(
        QStringLiteral("QTextEdit { background: transparent; color: white; }"
                       "QScrollBar:vertical { background: transparent; width: 6px; }"
                       "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 3px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0px; }"));
    m_lyricsTextView->viewport()->setAutoFillBackground(false);

    // The placeholder lyrics, 8 points between lines.
    m_lyricsTextView->setPlainText(AFAudioLyrics::defaultLyricsText());
    // The spacing is merged into paragraphs that already exist, so the text has to be set before
    // this.
    QTextCursor cursor(m_lyricsTextView->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(8, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(spacing);

    m_lyricScroll = new QVariantAnimation(this);
    m_lyricScroll->setDuration(kLyricScrollMs);
    m_lyricScroll->setEasingCurve(QEasingCurve::InOutQuad);
    // Only the link to the scroll bar is made here; scrollToHighlightedLyric sets the start and
    // end values before each run.
    connect(m_lyricScroll, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { m_lyricsTextView->verticalScrollBar()->setValue(value.toInt()); });
}

void AFAudioPlayerView::showLyricsPlaceholder(const QString &text)
{
    const QColor secondary = platform::ui::colorWithWhite(1.0, 0.55);
    // setHtml would read "<" or "&" in the text as markup, hence the escaping. Both values go
    // through a single arg() call, so a "%1" inside the text is not taken for a place marker.
    m_lyricsTextView->setHtml(QStringLiteral("<p align=\"center\" style=\"font-size:16px; color:%1;\">%2</p>")
                                  .arg(secondary.name(QColor::HexArgb), text.toHtmlEscaped()));
}

void AFAudioPlayerView::updateLyricsDisplay(const QString &lyricText)
{
    qCDebug(lcAudioPlayerView).noquote()
        << QStringLiteral("updateLyricsDisplay - 开始更新歌词，输入长度: %1").arg(lyricText.size());
    if (lyricText.isEmpty()) {
        qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("updateLyricsDisplay - 歌词为空");
        showLyricsPlaceholder(QStringLiteral("暂无歌词"));
        // With no parsed lines, updateLyricHighlight returns at its first test and cannot write
        // over the placeholder.
        m_parsedLyricLines.clear();
        return;
    }
    qCDebug(lcAudioPlayerView).noquote()
        << QStringLiteral("updateLyricsDisplay - 原始歌词行数: %1").arg(lyricText.split(QLatin1Char('\n')).size());
    m_parsedLyricLines = AFAudioLyrics::parseLyrics(lyricText);
    // Without this reset, new lyrics whose first marked line had the same index as the last one of
    // the old lyrics would count as unchanged and stay unmarked.
    m_currentLyricIndex = -1;
    displayAllLyrics();
}

void AFAudioPlayerView::displayAllLyrics()
{
    // Makes the next highlight rebuild the document, because the text set here is the unmarked
    // form and not the one that styleLyricLine works on.
    m_lyricsHighlightStyled = false;
    m_lyricsTextView->setHtml(AFAudioLyrics::styledLyrics(m_parsedLyricLines, -1, true).html);
    // A scroll still running would move the bar away from the top again at its next step.
    m_lyricScroll->stop();
    m_lyricsTextView->verticalScrollBar()->setValue(0);
    qCDebug(lcAudioPlayerView).noquote() << QStringLiteral("displayAllLyrics - 显示歌词行数: %1").arg(m_parsedLyricLines.size());
}

void AFAudioPlayerView::updateLyricHighlight()
{
    if (m_parsedLyricLines.isEmpty())
        return;
    const qint64 index = AFAudioLyrics::currentLineIndex(m_parsedLyricLines, m_currentPlayTime);
    if (index == m_currentLyricIndex)
        return;
    const qint64 previous = m_currentLyricIndex;
    m_currentLyricIndex = index;
    qint64 start = -1;
    qint64 length = 0;
    // The first highlight after displayAllLyrics replaces the whole document and takes the marked
    // position from styledLyrics; later ones only change character formats and look the position
    // up.
    if (!m_lyricsHighlightStyled) {
        const AFAudioLyrics::StyledLyrics styled = AFAudioLyrics::styledLyrics(m_parsedLyricLines, index, false);
        // Replacing the text keeps the scroll offset where it was, so the scroll starts from there.
        const int offset = m_lyricsTextView->verticalScrollBar()->value();
        m_lyricsTextView->setHtml(styled.html);
        m_lyricsTextView->verticalScrollBar()->setValue(offset);
        m_lyricsHighlightStyled = true;
        start = styled.highlightStart;
        length = styled.highlightLength;
    } else {
        // The old line is reset before the new one is marked. An index for which blockOfLine gives
        // a negative number is simply skipped.
        styleLyricLine(previous, false);
        styleLyricLine(index, true);
        const qint64 block = AFAudioLyrics::blockOfLine(m_parsedLyricLines, index);
        if (block >= 0) {
            start = m_lyricsTextView->document()->findBlockByNumber(int(block)).position();
            // scrollToHighlightedLyric uses the length only to refuse 0, and the added 1 keeps a
            // line with empty text at length 1.
            length = m_parsedLyricLines.at(index).text.size() + 1;
        }
    }
    if (start > 0)
        scrollToHighlightedLyric(start, length);
}

// The line's paragraph in the current (18, medium, white) or the other style (16, white 0.5).
void AFAudioPlayerView::styleLyricLine(qint64 index, bool current)
{
    const qint64 blockNumber = AFAudioLyrics::blockOfLine(m_parsedLyricLines, index);
    if (blockNumber < 0)
        return;
    const QTextBlock block = m_lyricsTextView->document()->findBlockByNumber(int(blockNumber));
    if (!block.isValid())
        return;
    // The selection covers the paragraph's characters but not its separator, and merging changes
    // size, weight and colour while other character properties stay.
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat format;
    format.setProperty(QTextFormat::FontPixelSize, current ? 18 : 16);
    format.setFontWeight(current ? QFont::Medium : QFont::Normal);
    format.setForeground(current ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80));
    cursor.mergeCharFormat(format);
}

void AFAudioPlayerView::scrollToHighlightedLyric(qint64 start, qint64 length)
{
    if (start < 0 || length == 0)
        return;
    QTextDocument *document = m_lyricsTextView->document();
    const QTextBlock block = document->findBlock(int(start));
    if (!block.isValid())
        return;
    const QRectF blockRect = document->documentLayout()->blockBoundingRect(block);
    QRectF lineRect = blockRect;
    if (QTextLayout *layout = block.layout()) {
        // A long lyric wraps into several lines, so the one holding the start is used, not the
        // whole paragraph. Layout positions count from the paragraph's beginning: start 45 in a
        // block at position 40 is asked for as 5. The line's rectangle is relative to the block
        // too, hence the shift by the block's top left corner.
        const QTextLine line = layout->lineForTextPosition(int(start - block.position()));
        if (line.isValid())
            lineRect = line.rect().translated(blockRect.topLeft());
    }
    const double visible = m_lyricsTextView->viewport()->height();
    const double target = AFAudioLyrics::scrollOffset(lineRect.top(), lineRect.height(), visible, document->size().height());
    // Starting from the bar's present value lets a new scroll take over from an interrupted one
    // without a jump.
    m_lyricScroll->stop();
    m_lyricScroll->setStartValue(m_lyricsTextView->verticalScrollBar()->value());
    // The target is rounded to a whole step and kept from going below the top: -3.2 becomes -3 and
    // then 0.
    m_lyricScroll->setEndValue(qMax(0, int(std::lround(target))));
    m_lyricScroll->start();
}

int AFAudioPlayerView::lyricScrollTarget() const
{
    // While the animation runs the bar holds an in-between value, so the end value is the one that
    // tells where the view will rest.
    if (m_lyricScroll->state() == QAbstractAnimation::Running)
        return m_lyricScroll->endValue().toInt();
    return m_lyricsTextView->verticalScrollBar()->value();
}
