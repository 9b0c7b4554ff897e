// The post composer (see AFZadididPublishView.h).
#include "social/AFZadididPublishView.h"

#include "platform/ui/colors.h"
#include "platform/ui/translations.h"
#include "social/core/AFZadididText.h"

#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Where the parts sit: the field inset 10 from top and bottom, 15 from the left and 100 from the
// right; the placeholder 8 below and 5 right of the field's corner; the counter 5 above and 10 left
// of the field's bottom right; the 70-wide button 15 from the right, centred vertically.
constexpr int kFieldTop = 10;
constexpr int kFieldLeading = 15;
constexpr int kFieldTrailing = 100;
constexpr int kPlaceholderTop = 8;
constexpr int kPlaceholderLeading = 5;
constexpr int kCounterBottom = 5;
constexpr int kCounterTrailing = 10;
constexpr int kButtonTrailing = 15;
constexpr int kPublishButtonWidth = 70;

// Also used with a made-up count by layoutSubviews() to measure how wide the counter can get.
QString counterText(qsizetype count) { return QStringLiteral("%1/%2").arg(count).arg(AFZadididPublishView::kMaxLength); }

QLabel *makeLabel(const QString &text, qreal points, const QColor &color, QWidget *parent)
{
    // The labels lie over the text field, so they let mouse events through; otherwise a click on
    // the placeholder would not place the cursor in the field.
    auto *label = new QLabel(text, parent);
    label->setFont(platform::ui::systemFont(points));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

AFZadididPublishView::AFZadididPublishView(QWidget *parent) : QWidget(parent)
{
    platform::ui::installQtTranslations(); // the text field's context menu
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);

    m_textView = new QPlainTextEdit(this);
    m_textView->setObjectName(QStringLiteral("textView"));
    m_textView->setFont(platform::ui::systemFont(14));
    m_textView->setFrameShape(QFrame::StyledPanel);
    m_textView->setFrameShadow(QFrame::Sunken);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setUndoRedoEnabled(true);
    QPalette field = m_textView->palette();
    field.setColor(QPalette::Text, platform::ui::labelColor());
    // The field paints no background of its own, so the white of the composer shows through.
    field.setColor(QPalette::Base, Qt::transparent);
    m_textView->setPalette(field);
    // textChanged also fires when the program changes the text. The flag lets clearContent() empty
    // the field without running textDidChange().
    connect(m_textView, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            textDidChange();
    });

    m_placeholderLabel = makeLabel(QStringLiteral("分享你的江湖传说..."), 14, platform::ui::placeholderTextColor(), this);
    m_placeholderLabel->setObjectName(QStringLiteral("placeholderLabel"));
    m_charCountLabel = makeLabel(counterText(0), 12, platform::ui::secondaryLabelColor(), this);
    m_charCountLabel->setObjectName(QStringLiteral("charCountLabel"));
    m_charCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_publishButton = new QPushButton(QStringLiteral("发布传说"), this);
    m_publishButton->setObjectName(QStringLiteral("publishButton"));
    m_publishButton->setFont(platform::ui::systemFont(13));
    m_publishButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #f0f0f0);"
        " border: 1px solid #b4b4b4; border-radius: 2px; color: #1d1d1f; padding: 3px 0; }"
        "QPushButton:pressed { background: #dcdcdc; }"
        "QPushButton:disabled { color: #b0b0b0; border-color: #d0d0d0; background: #f7f7f7; }"));
    // Matches the empty field at the start; textDidChange() enables the button once there is
    // something to publish.
    m_publishButton->setEnabled(false);
    connect(m_publishButton, &QPushButton::clicked, this, [this] { publishClicked(); });

    layoutSubviews();
}

void AFZadididPublishView::focusOnInput()
{
    m_textView->setFocus(Qt::OtherFocusReason);
}

void AFZadididPublishView::clearContent()
{
    // clear() emits textChanged before it returns, so the flag must be set around exactly this
    // call. Left set, it would freeze the counter and the button for all later typing. As
    // textDidChange() is skipped, the placeholder, button and counter are set by hand below.
    m_settingText = true;
    m_textView->clear();
    m_settingText = false;
    m_placeholderLabel->setVisible(true);
    m_publishButton->setEnabled(false);
    m_charCountLabel->setText(counterText(0));
}

void AFZadididPublishView::publishClicked()
{
    // The length is not tested here: the 1 to 500 limit is held by the enabled state of the
    // button, and a direct call hands over whatever the field contains. Without a delegate nothing
    // happens.
    const QString content = m_textView->toPlainText();
    const QStringList tags = AFZadididText::tagsInText(content);
    if (AFZadididPublishViewDelegate *delegate = m_delegate.get())
        delegate->zadididPublishView(this, content, tags);
}

void AFZadididPublishView::textDidChange()
{
    // size() counts UTF-16 units, and spaces and line breaks count as well. An emoji outside the
    // basic plane takes two: 499 letters and one such emoji make 501, which turns the counter red
    // and disables the button.
    const qsizetype count = m_textView->toPlainText().size();
    m_placeholderLabel->setVisible(count == 0);
    m_charCountLabel->setText(counterText(count));
    setCounterColor(count > kMaxLength ? platform::ui::systemRedColor() : platform::ui::secondaryLabelColor());
    m_publishButton->setEnabled(count >= 1 && count <= kMaxLength);
}

void AFZadididPublishView::setCounterColor(const QColor &color)
{
    QPalette palette = m_charCountLabel->palette();
    // Most edits leave the colour as it was, so the palette is touched only when the limit is
    // crossed in either direction.
    if (palette.color(QPalette::WindowText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    m_charCountLabel->setPalette(palette);
}

void AFZadididPublishView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void AFZadididPublishView::layoutSubviews()
{
    // Below a width of 115 or a height of 20 the subtraction would go negative, so the field
    // shrinks to zero instead.
    const QRect field(kFieldLeading, kFieldTop, std::max(0, width() - kFieldLeading - kFieldTrailing),
                      std::max(0, height() - 2 * kFieldTop));
    m_textView->setGeometry(field);

    m_placeholderLabel->adjustSize();
    m_placeholderLabel->move(field.left() + kPlaceholderLeading, field.top() + kPlaceholderTop);
    m_placeholderLabel->raise();

    const QSize counter = m_charCountLabel->sizeHint();
    // Reserves room for "99999/500" from the start. textDidChange() does not lay out again, so a
    // box fitted to "0/500" would cut off longer counts; the right alignment keeps the digits at
    // the edge.
    const int counterWidth = std::max(counter.width(), m_charCountLabel->fontMetrics().horizontalAdvance(counterText(99999)));
    // QRect::right() and bottom() are the last pixel inside, hence the + 1. In a view of 600 × 100
    // the field ends at x 500 and y 90, so the counter ends at 490 and 85.
    m_charCountLabel->setGeometry(field.right() + 1 - kCounterTrailing - counterWidth,
                                  field.bottom() + 1 - kCounterBottom - counter.height(), counterWidth, counter.height());
    m_charCountLabel->raise();

    // At least 24 high, whatever the style suggests; in a view 100 high such a button starts at y
    // 38.
    const int buttonHeight = std::max(m_publishButton->sizeHint().height(), 24);
    m_publishButton->setGeometry(width() - kButtonTrailing - kPublishButtonWidth, (height() - buttonHeight) / 2, kPublishButtonWidth,
                                 buttonHeight);
}
