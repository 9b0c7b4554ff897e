/*
 * Draws one backup item as a row and writes the user's tick back into it. The constructor builds
 * the child widgets once and then ties them together with constraints. Configuring the cell copies
 * the item's state into those widgets, with texts, colours and the choice between bar and symbol
 * taken from AFBackupItemCellRules. Later progress changes can be drawn through
 * updateProgressDisplay() alone, which leaves the texts and the checkbox as they were.
 */
#include "backup/windows/AFBackupItemCell.h"

#include "backup/windows/AFBackupItemCellRules.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"
#include "platform/ui/symbol_images.h"
#include "platform/ui/truncating_label.h"
#include "ui/AFIconManager.h"

#include <QCheckBox>
#include <QProgressBar>

#include <cmath>

using namespace platform::ui;

namespace {

constexpr int kProgressSteps = 1000;

void setTextColor(QLabel *label, const QColor &color)
{
    // Changes a copy of the label's own palette, so its other colour roles stay as they are.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel *cellLabel(const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new TailTruncatingLabel(QString(), parent);
    // QLabel guesses the format by default, so without this a title that looks like markup could
    // be drawn as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColor(label, color);
    return label;
}

} // namespace

AFBackupItemCell::AFBackupItemCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("backupItemCell"));
    setupUI();
}

AFBackupItemCell::~AFBackupItemCell() = default;

// The container owns the widgets created in it; the QPointer members only observe them. The
// constraints come last because they need every widget to exist.
void AFBackupItemCell::setupUI()
{
    auto *container = new LayerView(this);
    container->setObjectName(QStringLiteral("containerView"));
    container->layer()->setBackgroundColor(controlBackgroundColor());
    m_containerView = container;

    auto *checkbox = new QCheckBox(container);
    checkbox->setObjectName(QStringLiteral("checkboxButton"));
    // `clicked` fires for the user's clicks but not for setChecked(), so configuring the cell does
    // not tell the delegate.
    connect(checkbox, &QCheckBox::clicked, this, [this] { checkboxAction(); });
    m_checkboxButton = checkbox;

    auto *icon = new ImageView(container);
    icon->setObjectName(QStringLiteral("iconImageView"));
    icon->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    m_iconImageView = icon;

    m_titleLabel = cellLabel(systemFont(14, QFont::Medium), labelColor(), container);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_subtitleLabel = cellLabel(systemFont(12), secondaryLabelColor(), container);
    m_subtitleLabel->setObjectName(QStringLiteral("subtitleLabel"));

    auto *bar = new QProgressBar(container);
    bar->setObjectName(QStringLiteral("progressIndicator"));
    bar->setRange(0, kProgressSteps);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->hide();
    m_progressIndicator = bar;

    auto *status = new ImageView(container);
    status->setObjectName(QStringLiteral("statusImageView"));
    status->setImageScaling(ImageScaling::ProportionallyUpOrDown);
    status->hide();
    m_statusImageView = status;

    setupConstraints();
}

// Bar and status icon share the same place at the right edge, which works because
// progressDisplayFor() never asks for both at once. The labels end 145 points before the
// container's right edge (15 + 120 + 10).
void AFBackupItemCell::setupConstraints()
{
    QWidget *container = m_containerView;
    QWidget *checkbox = m_checkboxButton;
    QWidget *icon = m_iconImageView;
    QWidget *title = m_titleLabel;
    QWidget *subtitle = m_subtitleLabel;
    QWidget *bar = m_progressIndicator;
    QWidget *status = m_statusImageView;
    LayoutConstraint::activateConstraints({
        topAnchor(container).constraintEqualTo(topAnchor(this)),
        leadingAnchor(container).constraintEqualTo(leadingAnchor(this)),
        trailingAnchor(container).constraintEqualTo(trailingAnchor(this)),
        bottomAnchor(container).constraintEqualTo(bottomAnchor(this)),

        leadingAnchor(checkbox).constraintEqualTo(leadingAnchor(container), 15),
        centerYAnchor(checkbox).constraintEqualTo(centerYAnchor(container)),

        leadingAnchor(icon).constraintEqualTo(trailingAnchor(checkbox), 10),
        centerYAnchor(icon).constraintEqualTo(centerYAnchor(container)),
        widthAnchor(icon).constraintEqualToConstant(32),
        heightAnchor(icon).constraintEqualToConstant(32),

        // The labels end 10 points before the bar's place, shown or not.
        leadingAnchor(title).constraintEqualTo(trailingAnchor(icon), 12),
        topAnchor(title).constraintEqualTo(topAnchor(container), 10),
        trailingAnchor(title).constraintEqualTo(leadingAnchor(bar), -10),

        leadingAnchor(subtitle).constraintEqualTo(leadingAnchor(title)),
        topAnchor(subtitle).constraintEqualTo(bottomAnchor(title), 2),
        trailingAnchor(subtitle).constraintEqualTo(leadingAnchor(bar), -10),

        trailingAnchor(bar).constraintEqualTo(trailingAnchor(container), -15),
        centerYAnchor(bar).constraintEqualTo(centerYAnchor(container)),
        widthAnchor(bar).constraintEqualToConstant(120),
        heightAnchor(bar).constraintEqualToConstant(16),

        trailingAnchor(status).constraintEqualTo(trailingAnchor(container), -15),
        centerYAnchor(status).constraintEqualTo(centerYAnchor(container)),
        widthAnchor(status).constraintEqualToConstant(24),
        heightAnchor(status).constraintEqualToConstant(24),
    });
}

void AFBackupItemCell::configureWithBackupItem(const AFBackupItemPtr &item)
{
    // The item is stored before the null check, so a null one detaches the cell: the widgets keep
    // what they last showed, but a tick or a progress update no longer does anything.
    m_backupItem = item;
    if (!item)
        return;
    m_checkboxButton->setChecked(item->selected());
    // The tick is locked while this item is being backed up. Only another configure call unlocks
    // it.
    m_checkboxButton->setEnabled(item->status() != AFBackupItemStatusBackingUp);

    const Image symbol = systemSymbolImage(item->iconName());
    const QString source = AFBackupItemCellRules::iconSource(item->iconName(), !symbol.isNull());
    const QColor tint = AFBackupItemCellRules::tintForType(item->type());
    const QSizeF side(32, 32);
    // A symbol is drawn in the kind's colour, the fallback image without it. The "tint" property
    // below is set in both cases.
    if (!symbol.isNull())
        m_iconImageView->setImage(symbol.pixmapTinted(tint, side));
    else
        m_iconImageView->setImage(AFIconManager::sharedManager().loadSVGIconForFileType(source).pixmap(side));
    m_iconImageView->setProperty("imageName", source);
    m_iconImageView->setProperty("tint", tint);

    m_titleLabel->setText(item->title());
    const AFBackupItemCellRules::Subtitle subtitle = AFBackupItemCellRules::subtitleFor(*item);
    m_subtitleLabel->setText(subtitle.text);
    // This is the colour for a normal row. setBackgroundStyle() writes to the same label, so for a
    // highlighted row it has to be called after this method.
    setTextColor(m_subtitleLabel, subtitle.suggestsBackup ? systemOrangeColor() : secondaryLabelColor());
    updateProgressDisplay();
}

void AFBackupItemCell::updateProgressDisplay()
{
    if (!m_backupItem)
        return;
    const AFBackupItemCellRules::ProgressDisplay display =
        AFBackupItemCellRules::progressDisplayFor(m_backupItem->status(), m_backupItem->progress());
    m_progressIndicator->setVisible(display.barShown);
    if (display.indeterminate) {
        // A range of 0 to 0 is the busy bar, which moves by itself.
        m_progressIndicator->setRange(0, 0);
    } else {
        // The range is set again each time because the busy branch may have left it at 0 to 0. The
        // value is clamped before scaling: 0.256 gives step 256 and 1.2 gives 1000. A hidden bar
        // also passes here and returns to 0.
        m_progressIndicator->setRange(0, kProgressSteps);
        m_progressIndicator->setValue(int(std::lround(std::clamp(display.value, 0.0, 1.0) * kProgressSteps)));
    }
    m_progressAnimating = display.animating;

    m_statusImageView->setVisible(!display.symbolName.isEmpty());
    if (!display.symbolName.isEmpty())
        m_statusImageView->setImage(systemSymbolImage(display.symbolName).pixmapTinted(display.symbolTint, QSizeF(24, 24)));
    m_statusImageView->setProperty("symbolName", display.symbolName);
    m_statusImageView->setProperty("tint", display.symbolTint);
}

void AFBackupItemCell::checkboxAction()
{
    if (!m_backupItem)
        return;
    // The item changes before the delegate hears of it, so a delegate that reads the item sees the
    // new state. The delegate is held weakly; when it is gone or was never set, only the item
    // changes.
    m_backupItem->setSelected(m_checkboxButton->isChecked());
    if (const auto delegate = m_delegate.lock())
        delegate->backupItemCellDidChangeSelection(*this);
}

void AFBackupItemCell::setBackgroundStyle(BackgroundStyle style)
{
    m_backgroundStyle = style;
    // Here the hint colour follows whether a backup is due alone, also while one runs.
    const AFBackupItemCellRules::Colors colors = AFBackupItemCellRules::colorsFor(
        style == BackgroundStyle::Emphasized, m_backupItem && m_backupItem->needsBackup());
    setTextColor(m_titleLabel, colors.title);
    setTextColor(m_subtitleLabel, colors.subtitle);
    m_containerView->layer()->setBackgroundColor(colors.background);
}
