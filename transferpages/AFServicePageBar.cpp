/*
 * Builds a paging bar at the bottom edge of a container and turns button tags and typed text into
 * target pages. `create` makes the empty, hidden bar once; each `rebuild` then replaces its
 * content from the state passed in. Nothing is remembered here between calls: clicks hand the raw
 * tag or text to the callbacks, and `pageForTag` and `pageForJump` turn those into a page, with 0
 * meaning no move. While the strip is filled, its width is added up element by element, because
 * the strip is finally pinned to a constant width.
 */
#include "transferpages/AFServicePageBar.h"

#include "browser/AFPagingCalculator.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "transferpages/AFListTextHelpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace AFServicePageBar {

namespace {

using namespace platform::ui;

// A QLabel paints its text with its foreground role, WindowText unless changed; Text is set too so
// that both roles carry the same colour.
QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(systemFont(13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryLabelColor());
    palette.setColor(QPalette::Text, secondaryLabelColor());
    label->setPalette(palette);
    return label;
}

// The tag is stored in the object name, in the "tag" property and in the click handler: page 7
// becomes "pageButton_7", the previous button "pageButton_-1". The fixed size has to be set here,
// because `rebuild` reads `width()` right after this call, before any layout has run.
QPushButton *barButton(const QString &title, qint64 tag, QWidget *parent, const Options &options)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(QStringLiteral("pageButton_%1").arg(tag));
    button->setProperty("tag", tag);
    button->setFlat(true);
    // Neither a click nor Tab moves the keyboard focus to the button, so it stays where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(systemFont(13));
    button->setFixedSize(28, 28);
    Layer *layer = Layer::of(button);
    layer->setBackgroundColor(controlBackgroundColor());
    layer->setCornerRadius(4);
    layer->setBorderWidth(1);
    layer->setBorderColor(separatorColor());
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, secondaryLabelColor());
    button->setPalette(palette);
    // The handler holds its own copy of the callback, so it keeps working after `options` is gone.
    // The test matters because calling an empty std::function throws.
    QObject::connect(button, &QPushButton::clicked, button, [tag, clicked = options.buttonClicked] {
        if (clicked)
            clicked(tag);
    });
    return button;
}

// Lets call sites write their constraints as a braced list and copies that list into the vector
// the activation takes.
void activateBar(std::initializer_list<LayoutConstraintPtr> constraints)
{
    LayoutConstraint::activateConstraints(std::vector<LayoutConstraintPtr>(constraints));
}

// Finishes the Receive look once the strip is filled: pins the strip to the left, the jump group
// to the right and the total just after the strip. `stripWidth` must already include every button,
// dots and gap, since it becomes the strip's fixed width.
void placeReceiveJumpAndTotal(QWidget *bar, QWidget *strip, int stripWidth, const QString &totalText, const Options &options)
{
    // The strip ends where ">" ends; every element has a fixed width.
    activateBar({leadingAnchor(strip).constraintEqualTo(leadingAnchor(bar), 16), widthAnchor(strip).constraintEqualToConstant(stripWidth),
              centerYAnchor(strip).constraintEqualTo(centerYAnchor(bar)), heightAnchor(strip).constraintEqualToConstant(60)});
    auto *jumpGroup = new QWidget(bar);
    jumpGroup->setObjectName(QStringLiteral("pageJumpGroup"));
    auto *field = new QLineEdit(jumpGroup);
    field->setObjectName(QStringLiteral("jumpField"));
    field->setPlaceholderText(QStringLiteral("页码"));
    field->setFont(systemFont(13));
    auto *jump = new QPushButton(QStringLiteral("跳转"), jumpGroup);
    jump->setObjectName(QStringLiteral("jumpButton"));
    jump->setFlat(true);
    jump->setFocusPolicy(Qt::NoFocus);
    jump->setFont(systemFont(13));
    Layer *jumpLayer = Layer::of(jump);
    jumpLayer->setBackgroundColor(controlBackgroundColor());
    jumpLayer->setCornerRadius(4);
    jumpLayer->setBorderWidth(1);
    jumpLayer->setBorderColor(separatorColor());
    // The pointer turns null when the field is destroyed, so the handler does not depend on which
    // of the two siblings is deleted first.
    QPointer<QLineEdit> weakField(field);
    QObject::connect(jump, &QPushButton::clicked, jump, [weakField, jumpClicked = options.jumpClicked] {
        if (weakField && jumpClicked)
            jumpClicked(weakField->text());
    });
    // The field (50), the gap (8) and the button (50) take 108 of the group's 120, so 12 remain
    // free at its right end.
    activateBar({trailingAnchor(jumpGroup).constraintEqualTo(trailingAnchor(bar), -16),
              centerYAnchor(jumpGroup).constraintEqualTo(centerYAnchor(bar)), widthAnchor(jumpGroup).constraintEqualToConstant(120),
              heightAnchor(jumpGroup).constraintEqualToConstant(60),
              leadingAnchor(field).constraintEqualTo(leadingAnchor(jumpGroup)),
              centerYAnchor(field).constraintEqualTo(centerYAnchor(jumpGroup)), widthAnchor(field).constraintEqualToConstant(50),
              heightAnchor(field).constraintEqualToConstant(24),
              leadingAnchor(jump).constraintEqualTo(trailingAnchor(field), 8),
              centerYAnchor(jump).constraintEqualTo(centerYAnchor(jumpGroup)), widthAnchor(jump).constraintEqualToConstant(50),
              heightAnchor(jump).constraintEqualToConstant(24)});

    // Only the leading edge and the vertical centre are pinned; the label's width is left to the
    // layout.
    QLabel *total = secondaryLabel(totalText, bar);
    total->setObjectName(QStringLiteral("pageTotalLabel"));
    activateBar({leadingAnchor(total).constraintEqualTo(trailingAnchor(strip), 20),
              centerYAnchor(total).constraintEqualTo(centerYAnchor(bar))});
}

} // namespace

// The container is the bar's Qt parent and so deletes it. `look` decides only the background here
// and is not stored, so `rebuild` needs the matching value in `Options::look`. The bar stays
// without children until the first `rebuild`.
QWidget *create(QWidget *container, const QString &objectName, Look look)
{
    auto *bar = new QWidget(container);
    bar->setObjectName(objectName);
    if (look == Look::Receive)
        Layer::of(bar)->setBackgroundColor(controlBackgroundColor());
    activateBar({leadingAnchor(bar).constraintEqualTo(leadingAnchor(container)),
              trailingAnchor(bar).constraintEqualTo(trailingAnchor(container)),
              bottomAnchor(bar).constraintEqualTo(bottomAnchor(container)), heightAnchor(bar).constraintEqualToConstant(kHeight)});
    bar->hide();
    bar->raise(); // drawn above the list it covers
    return bar;
}

// `rebuild` depends on the ascending order: it finds skipped pages by comparing each number with
// the one before it.
QList<qint64> pagesToShow(const State &state)
{
    return AFPagingCalculator::pagesToShow(state.currentPage, state.totalPages);
}

// No page and the current page both become 0, which cannot be mistaken for a page because pages
// count from 1. With `currentPage` 3, a calculated page of 3 comes back as 0 and a calculated page
// of 4 as 4.
qint64 pageForTag(qint64 tag, const State &state)
{
    const auto page = AFPagingCalculator::pageForButtonTag(tag, state.currentPage, state.totalPages);
    return page && *page != state.currentPage ? *page : 0;
}

// The text is first reduced to its leading integer, and only that number is range-checked. Unlike
// `pageForTag`, nothing here compares it with the current page.
qint64 pageForJump(const QString &typed, const State &state)
{
    const qint64 page = AFListTextHelpers::leadingInteger(typed);
    return AFPagingCalculator::isValidJumpPage(page, state.totalPages) ? page : 0;
}

// Ends in one of three forms: hidden and empty (cloud download, at most one page), a centred total
// alone (Receive, at most one page), or the full strip with the jump field. A `totalPages` of 0 is
// handled like one page.
void rebuild(QWidget *bar, const State &state, const Options &options)
{
    if (!bar)
        return;
    // Only direct children are listed, because deleting the strip also deletes the buttons inside
    // it; a recursive list would delete those twice. This runs before the early returns, so a list
    // that shrinks to one page keeps no old buttons. Pointers to the earlier content are invalid
    // from here on.
    qDeleteAll(bar->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    const bool cloud = options.look == Look::CloudDownload;
    if (cloud && state.totalPages <= 1) {
        bar->hide();
        return;
    }
    bar->show();
    // Siblings created since the last build would otherwise be stacked above the bar.
    bar->raise();
    // The format needs a %1 marker: the default one with a count of 57 gives "共 57 条记录".
    const QString totalText = options.totalFormat.arg(state.totalCount);
    if (state.totalPages <= 1) {
        QLabel *total = secondaryLabel(totalText, bar);
        total->setObjectName(QStringLiteral("pageTotalLabel"));
        activateBar({centerXAnchor(total).constraintEqualTo(centerXAnchor(bar)),
                  centerYAnchor(total).constraintEqualTo(centerYAnchor(bar))});
        // A widget created under an already visible parent stays hidden until it is shown
        // explicitly.
        total->show();
        layoutSubtreeIfNeeded(bar);
        return;
    }

    auto *strip = new QWidget(bar);
    strip->setObjectName(QStringLiteral("pageButtonStrip"));
    QWidget *previousElement = barButton(QStringLiteral("<"), kPreviousTag, strip, options);
    previousElement->setEnabled(state.currentPage >= 2);
    // Every element states its width: the layout would otherwise take the wider size hint.
    activateBar({leadingAnchor(previousElement).constraintEqualTo(leadingAnchor(strip)),
              widthAnchor(previousElement).constraintEqualToConstant(previousElement->width()),
              centerYAnchor(previousElement).constraintEqualTo(centerYAnchor(strip))});
    // Running width of the strip: 28 for "<", then 32 for each further button (4 gap, 28 wide) and
    // 24 for each "..." (4 gap, 20 wide). With pages 1, 2 and 3 and the ">" button this gives 28 +
    // 4 × 32 = 156.
    int stripWidth = previousElement->width();
    // Appends an element to the right of the last one and makes it the new last one, so the order
    // of calls is the order on screen. The element's width must be final beforehand, as it goes
    // into both the constraint and the sum.
    const auto place = [&](QWidget *element) {
        activateBar({leadingAnchor(element).constraintEqualTo(trailingAnchor(previousElement), 4),
                  widthAnchor(element).constraintEqualToConstant(element->width()),
                  centerYAnchor(element).constraintEqualTo(centerYAnchor(strip))});
        previousElement = element;
        stripWidth += 4 + element->width();
    };
    // 0 stands for "no page placed yet" and keeps dots from appearing before the first number.
    qint64 previousPage = 0;
    for (qint64 page : pagesToShow(state)) {
        // For pages 1, 4, 5 the step from 1 to 4 gets dots and the step from 4 to 5 does not.
        // Skipping a single page, as from 1 to 3, is enough for dots.
        if (previousPage > 0 && page - previousPage >= 2) {
            QLabel *dots = secondaryLabel(QStringLiteral("..."), strip);
            dots->setObjectName(QStringLiteral("pageEllipsis"));
            dots->setFixedWidth(20);
            place(dots);
        }
        QPushButton *button = barButton(QString::number(page), page, strip, options);
        // These settings override the ones `barButton` has just made, so they have to follow it.
        // The Receive look keeps the grey separator border around the blue fill.
        if (page == state.currentPage) {
            Layer::of(button)->setBackgroundColor(systemBlueColor());
            if (cloud)
                Layer::of(button)->setBorderColor(systemBlueColor());
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, Qt::white);
            button->setPalette(palette);
            button->setProperty("current", true);
        }
        place(button);
        previousPage = page;
    }
    QPushButton *next = barButton(QStringLiteral(">"), kNextTag, strip, options);
    next->setEnabled(state.currentPage < state.totalPages);
    place(next);
    if (cloud) {
        // The total sits inside the strip, which ends where the total ends.
        QLabel *total = secondaryLabel(totalText, strip);
        total->setObjectName(QStringLiteral("pageTotalLabel"));
        // A label that has not been laid out does not yet have the width of its text; without this
        // call `width()` would give a wrong number to the constraint and to the strip's sum below.
        total->adjustSize();
        activateBar({leadingAnchor(total).constraintEqualTo(trailingAnchor(previousElement), 12),
                  widthAnchor(total).constraintEqualToConstant(total->width()),
                  centerYAnchor(total).constraintEqualTo(centerYAnchor(strip))});
        stripWidth += 12 + total->width();
        activateBar({leadingAnchor(strip).constraintEqualTo(leadingAnchor(bar), 16), widthAnchor(strip).constraintEqualToConstant(stripWidth),
                  centerYAnchor(strip).constraintEqualTo(centerYAnchor(bar)), heightAnchor(strip).constraintEqualToConstant(30)});
        auto *field = new QLineEdit(bar);
        field->setObjectName(QStringLiteral("jumpField"));
        field->setFont(systemFont(12));
        auto *jump = new QPushButton(QStringLiteral("跳转"), bar);
        jump->setObjectName(QStringLiteral("jumpButton"));
        jump->setFont(systemFont(12));
        // Inside a QDialog, Enter can press an auto-default button; with this off, the jump waits
        // for a click.
        jump->setAutoDefault(false);
        QPointer<QLineEdit> weakField(field);
        QObject::connect(jump, &QPushButton::clicked, jump, [weakField, jumpClicked = options.jumpClicked] {
            if (weakField && jumpClicked)
                jumpClicked(weakField->text());
        });
        // Chained from the right edge: 16 margin, 50 button, 8 gap, 60 field, so the field begins
        // 134 before the bar's right edge.
        activateBar({trailingAnchor(jump).constraintEqualTo(trailingAnchor(bar), -16), centerYAnchor(jump).constraintEqualTo(centerYAnchor(bar)),
                  widthAnchor(jump).constraintEqualToConstant(50),
                  trailingAnchor(field).constraintEqualTo(leadingAnchor(jump), -8), centerYAnchor(field).constraintEqualTo(centerYAnchor(bar)),
                  widthAnchor(field).constraintEqualToConstant(60)});
    } else {
        placeReceiveJumpAndTotal(bar, strip, stripWidth, totalText, options);
    }
    // The bar is already visible at this point, so the strip and the other widgets just added to
    // it would stay hidden without this.
    for (QWidget *child : bar->findChildren<QWidget *>())
        child->show();
    layoutSubtreeIfNeeded(bar);
}

} // namespace AFServicePageBar
