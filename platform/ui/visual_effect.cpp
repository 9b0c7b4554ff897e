/*
 * Paints a widget's whole area in one colour chosen by its material. Setting a material schedules
 * a repaint; the stored state and blending mode have no part in the drawing.
 */
#include "platform/ui/visual_effect.h"

#include <QPainter>

namespace platform::ui {

VisualEffectView::VisualEffectView(QWidget *parent) : QWidget(parent)
{
    // Qt then does not fill the background before painting, so the translucent fill blends with
    // what was drawn beneath.
    setAttribute(Qt::WA_NoSystemBackground);
}

void VisualEffectView::setMaterial(VisualEffectMaterial material)
{
    m_material = material;
    update();
}

QColor VisualEffectView::fillColorForMaterial(VisualEffectMaterial material)
{
    switch (material) {
    case VisualEffectMaterial::Popover: return QColor(0xF6, 0xF6, 0xF6, 235);
    case VisualEffectMaterial::Menu: return QColor(0xEE, 0xEE, 0xEE, 235);
    case VisualEffectMaterial::Sidebar: return QColor(0xE8, 0xE8, 0xE8, 220);
    case VisualEffectMaterial::HeaderView: return QColor(0xF4, 0xF4, 0xF4, 240);
    // The one opaque material: without a fourth argument alpha is 255.
    case VisualEffectMaterial::WindowBackground: return QColor(0xEC, 0xEC, 0xEC);
    case VisualEffectMaterial::HUDWindow: return QColor(0x1E, 0x1E, 0x1E, 210);
    }
    return QColor(0xEC, 0xEC, 0xEC);
}

void VisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), fillColorForMaterial(m_material));
}

} // namespace platform::ui
