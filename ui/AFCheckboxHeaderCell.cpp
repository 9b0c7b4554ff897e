/*
 * Shows a live QCheckBox over a header cell instead of painting one, with each draw call acting as
 * its layout step. A click runs from the widget's clicked signal through checkboxClicked() to the
 * stored callback.
 */
#include "ui/AFCheckboxHeaderCell.h"

#include "platform/ui/layer.h"
#include "platform/ui/standard_colors.h"

#include <QCheckBox>

#include <cmath>

namespace {

constexpr double kCheckboxSide = 18;

// A mixed box goes on when clicked, as a two-state switch does; off and on alternate.
class HeaderCheckbox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // Qt calls this before it emits clicked, so the callback sees the new state. Setting a mixed
    // state turns on Qt's tristate mode, and this override keeps mixed out of the click cycle.
    void nextCheckState() override { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
};

} // namespace

AFCheckboxHeaderCell::AFCheckboxHeaderCell(QObject *parent) : platform::ui::HeaderCell(parent)
{
    m_checkbox = new HeaderCheckbox(QString());
    m_checkbox->setObjectName(QStringLiteral("headerCheckbox"));
    m_checkbox->setFocusPolicy(Qt::NoFocus);
    m_checkbox->resize(int(kCheckboxSide), int(kCheckboxSide));
    platform::ui::Layer::of(m_checkbox)->setBackgroundColor(platform::ui::clearColor());
    // setCheckState() does not emit clicked, which keeps updateCheckboxState() silent.
    connect(m_checkbox, &QCheckBox::clicked, this, [this] { checkboxClicked(); });
}

// Once placed, the checkbox is deleted by its parent; the QPointer is null if that has already
// happened.
AFCheckboxHeaderCell::~AFCheckboxHeaderCell()
{
    // A checkbox not yet placed in a header belongs to the cell.
    if (m_checkbox && !m_checkbox->parent())
        delete m_checkbox;
}

void AFCheckboxHeaderCell::drawWithFrame(const platform::ui::Rect &cellFrame, QWidget *controlView, QPainter &painter)
{
    Q_UNUSED(painter)
    if (!m_checkbox || !controlView)
        return;
    if (m_checkbox->parentWidget() != controlView) {
        // setParent() hides a widget, so show() must follow.
        m_checkbox->setParent(controlView);
        m_checkbox->show();
    }
    // A cell at x 100 and 40 wide gives 100 + 11 - 1 = 110.
    const double x = cellFrame.minX() + (cellFrame.width - kCheckboxSide) * 0.5 - 1;
    const double y = cellFrame.minY() + (cellFrame.height - kCheckboxSide) * 0.5;
    const QRect geometry(int(std::lround(x)), int(std::lround(y)), int(kCheckboxSide), int(kCheckboxSide));
    if (m_checkbox->geometry() != geometry)
        m_checkbox->setGeometry(geometry);
}

void AFCheckboxHeaderCell::checkboxClicked()
{
    if (m_checkboxChangedBlock)
        m_checkboxChangedBlock(m_checkbox->checkState() == Qt::Checked);
}

void AFCheckboxHeaderCell::updateCheckboxState(qint64 state)
{
    if (!m_checkbox)
        return;
    // Values other than on and mixed count as off.
    if (state == StateOn)
        m_checkbox->setCheckState(Qt::Checked);
    else if (state == StateMixed)
        m_checkbox->setCheckState(Qt::PartiallyChecked);
    else
        m_checkbox->setCheckState(Qt::Unchecked);
}
