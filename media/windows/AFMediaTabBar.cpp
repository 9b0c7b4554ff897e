/*
 * Builds and arranges the widgets of a tab bar without keeping state of its own: the caller holds
 * the buttons, the indicator and the selected index. makeButtons leaves the buttons unplaced, so
 * layout has to run before placeIndicator, which reads the chosen button's geometry. Tinting and
 * moving the indicator are separate steps, so a change of selection needs both.
 */
#include "media/windows/AFMediaTabBar.h"

#include "platform/ui/animation.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace AFMediaTabBar {

namespace {
constexpr double kIndicatorSeconds = 0.3;
}

Buttons makeButtons(QWidget *bar, const QStringList &titles, const QString &namePrefix, const QFont &font,
                    const std::function<void(qint64 index)> &clicked)
{
    Buttons buttons;
    for (qint64 i = 0; i < titles.size(); ++i) {
        auto *button = new QPushButton(titles[i], bar);
        button->setObjectName(namePrefix + QString::number(i));
        button->setFlat(true);
        button->setFont(font);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("tag", i);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 4px 0px; }"));
        // The index and the callback are copied into the connection, so they outlast this call;
        // with the bar as context object the connection ends when the bar is destroyed.
        QObject::connect(button, &QPushButton::clicked, bar, [clicked, i] { clicked(i); });
        buttons << button;
    }
    return buttons;
}

QWidget *makeIndicator(QWidget *bar, const QString &objectName, QSize size)
{
    auto *indicator = new QWidget(bar);
    indicator->setObjectName(objectName);
    platform::ui::Layer::of(indicator)->setBackgroundColor(platform::ui::systemBlueColor());
    platform::ui::Layer::of(indicator)->setCornerRadius(1);
    indicator->resize(size);
    return indicator;
}

// An index that matches no button, such as -1, turns the whole row grey.
void tint(const Buttons &buttons, qint64 selected)
{
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QPalette palette = buttons[i]->palette();
        palette.setColor(QPalette::ButtonText, i == selected ? platform::ui::systemBlueColor() : platform::ui::secondaryLabelColor());
        buttons[i]->setPalette(palette);
    }
}

void layout(const Buttons &buttons, int leading, int gap, int barHeight, int endBefore, int leastGap)
{
    // Needs two buttons or more, since the spare width is divided by the number of gaps.
    if (buttons.size() > 1 && endBefore != INT_MAX) {
        int widths = 0;
        for (const QPushButton *button : buttons)
            widths += button->sizeHint().width();
        const int gaps = int(buttons.size() - 1);
        // Three buttons 60 wide with leading 20, gap 40 and endBefore 260 would end at 280, so the
        // gap becomes (260 - 20 - 180) / 2 = 30. std::clamp needs its bounds in order, hence the
        // smaller of leastGap and gap as the lower one; at that bound the row may still pass
        // endBefore.
        if (leading + widths + gap * gaps > endBefore)
            gap = std::clamp((endBefore - leading - widths) / gaps, std::min(leastGap, gap), gap);
    }
    int x = leading;
    for (QPushButton *button : buttons) {
        const QSize size = button->sizeHint();
        button->setGeometry(x, (barHeight - size.height()) / 2, size.width(), size.height());
        x += size.width() + gap;
    }
}

void placeIndicator(QWidget *indicator, const QPushButton *button, int barHeight, int bottomGap, bool animated)
{
    if (!indicator || !button)
        return;
    // A button at x 100, 60 wide, puts an indicator 20 wide at 100 + 30 - 10 = 120.
    const QPoint target(button->x() + button->width() / 2 - indicator->width() / 2, barHeight - bottomGap - indicator->height());
    if (animated)
        platform::ui::animateProperty(indicator, "pos", target, kIndicatorSeconds, platform::ui::TimingFunction::EaseInEaseOut);
    else
        indicator->move(target);
}

void showSpinner(platform::ui::ProgressIndicator *spinner, bool shown)
{
    if (shown) {
        spinner->show();
        // Siblings created later would otherwise be drawn over the spinner.
        spinner->raise();
        spinner->startAnimation();
    } else {
        spinner->stopAnimation();
        spinner->hide();
    }
}

QLabel *makeLabel(QWidget *parent, const QString &objectName, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // HexArgb keeps the alpha, so translucent label colours survive the trip through the style
    // sheet.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

QWidget *makePlayButtonCell(const QString &objectName, qint64 row, const std::function<void()> &play)
{
    // Made without a parent: the caller has to hand the cell to an owner, such as the table that
    // shows it.
    auto *cell = new QWidget;
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(8, 0, 8, 0);
    auto *button = new QPushButton(QStringLiteral("播放"), cell);
    button->setObjectName(objectName);
    button->setProperty("tag", row);
    QObject::connect(button, &QPushButton::clicked, cell, play);
    layout->addWidget(button, 0, Qt::AlignCenter);
    return cell;
}

} // namespace AFMediaTabBar
