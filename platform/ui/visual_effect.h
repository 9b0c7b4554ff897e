#pragma once

#include <QColor>
#include <QWidget>

// A visual-effect view in the manner of NSVisualEffectView. The desktop offers no blur of what lies
// behind a window, so the material is drawn as a translucent fill of its tint over whatever the
// view covers; the state and blending mode are kept for the callers that state them.

namespace platform::ui {

enum class VisualEffectMaterial { Popover, Menu, Sidebar, HeaderView, WindowBackground, HUDWindow };
enum class VisualEffectState { FollowsWindowActiveState, Active, Inactive };
enum class VisualEffectBlendingMode { BehindWindow, WithinWindow };

class VisualEffectView : public QWidget {
    Q_OBJECT
public:
    explicit VisualEffectView(QWidget *parent = nullptr);

    VisualEffectMaterial material() const { return m_material; }
    void setMaterial(VisualEffectMaterial material);
    VisualEffectState state() const { return m_state; }
    void setState(VisualEffectState state) { m_state = state; }
    VisualEffectBlendingMode blendingMode() const { return m_blendingMode; }
    void setBlendingMode(VisualEffectBlendingMode mode) { m_blendingMode = mode; }

    // The translucent fill that stands for a material.
    static QColor fillColorForMaterial(VisualEffectMaterial material);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VisualEffectMaterial m_material = VisualEffectMaterial::WindowBackground;
    VisualEffectState m_state = VisualEffectState::FollowsWindowActiveState;
    VisualEffectBlendingMode m_blendingMode = VisualEffectBlendingMode::BehindWindow;
};

} // namespace platform::ui
