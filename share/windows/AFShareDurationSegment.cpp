/*
 * Builds a segmented selector from checkable push buttons in one exclusive group, with the label's
 * index as button id. A click passes that id to the stored callback; a selection made in code does
 * not. Until a segment is picked, none is checked and selectedSegment returns -1.
 */
#include "share/windows/AFShareDurationSegment.h"

#include "platform/ui/colors.h"

#include <QButtonGroup>
#include <QPushButton>

using namespace platform::ui;

AFShareDurationSegment::AFShareDurationSegment(const QStringList &labels, int segmentWidth, QWidget *parent)
    : QWidget(parent), m_group(new QButtonGroup(this))
{
    m_group->setExclusive(true);
    // One style sheet for the whole row (parsed once), the outer segments rounded.
    const QString last = QStringLiteral("segment%1").arg(labels.size() - 1);
    // All seven values go in with one arg call, in the order of their markers. HexArgb keeps the
    // alpha of the translucent colours, which a plain name() would drop.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; }"
                                 "QPushButton#segment0 { border-top-left-radius: 6px; border-bottom-left-radius: 6px; }"
                                 "QPushButton#%4 { border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
                                 "QPushButton:checked { background: %5; color: white; }"
                                 "QPushButton:disabled { color: %6; }"
                                 "QPushButton:checked:disabled { background: %7; color: white; }")
                      .arg(controlBackgroundColor().name(), labelColor().name(), separatorColor().name(QColor::HexArgb), last,
                           controlAccentColor().name(), tertiaryLabelColor().name(QColor::HexArgb),
                           secondaryLabelColor().name(QColor::HexArgb)));
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QPushButton(labels.at(i), this);
        button->setObjectName(QStringLiteral("segment%1").arg(i));
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFont(systemFont(13));
        // There is no layout, so the row does not stretch: at a width of 65, segment 2 starts at
        // 130.
        button->setGeometry(i * segmentWidth, 0, segmentWidth, 24);
        m_group->addButton(button, i);
    }
    connect(m_group, &QButtonGroup::idClicked, this, [this](int index) {
        if (m_action)
            m_action(index);
    });
}

int AFShareDurationSegment::selectedSegment() const { return m_group->checkedId(); }

void AFShareDurationSegment::setSelectedSegment(int index)
{
    // An index without a button leaves the selection as it is.
    if (QAbstractButton *button = m_group->button(index))
        button->setChecked(true);
}

int AFShareDurationSegment::segmentCount() const { return int(m_group->buttons().size()); }

// Null for an index without a button.
QPushButton *AFShareDurationSegment::segment(int index) const { return qobject_cast<QPushButton *>(m_group->button(index)); }
