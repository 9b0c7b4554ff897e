/*
 * A flat push button that shows its chosen state through the title colour and a thin line below
 * the title. setIsSelected() switches both from one flag, and each resize puts the line back under
 * the centred title.
 */
#include "share/windows/AFFamilyShareTabButton.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"

#include <QFontMetrics>

AFFamilyShareTabButton::AFFamilyShareTabButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    setFlat(true);
    setFont(platform::ui::systemFont(14));
    setCursor(Qt::PointingHandCursor);
    // Measured after setFont(), since the width depends on the font in use.
    m_titleWidth = QFontMetrics(font()).horizontalAdvance(title);
    m_bottomLine = new QWidget(this);
    m_bottomLine->setObjectName(QStringLiteral("tabBottomLine"));
    platform::ui::Layer::of(m_bottomLine)->setBackgroundColor(platform::ui::systemBlueColor());
    m_bottomLine->setHidden(true);
    setIsSelected(false);
    placeBottomLine();
}

void AFFamilyShareTabButton::setIsSelected(bool selected)
{
    m_isSelected = selected;
    if (m_bottomLine)
        m_bottomLine->setHidden(!selected);
    QPalette colors = palette();
    const QColor text = selected ? platform::ui::systemBlueColor() : platform::ui::labelColor();
    colors.setColor(QPalette::ButtonText, text);
    colors.setColor(QPalette::WindowText, text);
    setPalette(colors);
}

void AFFamilyShareTabButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeBottomLine();
}

void AFFamilyShareTabButton::placeBottomLine()
{
    if (!m_bottomLine)
        return;
    // For a 75 by 40 button and a title 45 wide, the line starts at x 15 and y 38, flush with the
    // bottom edge.
    m_bottomLine->setGeometry((width() - m_titleWidth) / 2, height() - 2, m_titleWidth, 2);
}
