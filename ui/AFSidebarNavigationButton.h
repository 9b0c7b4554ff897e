#pragma once

#include "platform/ui/button.h"

#include <QPointer>
#include <QString>

class QLabel;

namespace platform::ui {
class Layer;
class TrackingArea;
} // namespace platform::ui

// Posted on the default centre for every click of a sidebar button, with the button as object and
// {"identifier": its identifier, "" when it has none}. A complete click posts it twice (once from
// the button's action, once when the press has ended), a press released outside once: observers
// treat repeats for one identifier as one request.
inline const QString AFSidebarNavigationButtonClicked = QStringLiteral("AFSidebarNavigationButtonClicked");

// A tab of the main window's left sidebar: a 20 × 20 icon 9 points below the top, a 10-point
// caption 6 points below the icon, a blue gradient behind both when selected and a faint wash on
// hover while unselected. Its size is left to the caller.
//
// Children by object name: "iconView" (the icon holder, a borderless button that lets clicks
// through to this button) and "titleLabel" (the caption).
class AFSidebarNavigationButton : public platform::ui::Button {
    Q_OBJECT
public:
    explicit AFSidebarNavigationButton(QWidget *parent = nullptr);
    ~AFSidebarNavigationButton() override;

    static AFSidebarNavigationButton *buttonWithTitle(const QString &title, const QString &iconName,
                                                      const QString &identifier, QWidget *parent = nullptr);

    // The caption (empty for an absent title) and the base icon, loaded at once.
    void setupWithTitle(const QString &title, const QString &iconName);
    // Loads the named icon into the icon holder; keeps the previous image when nothing loads.
    void loadIconWithName(const QString &name);
    // The PNG of a sidebar icon ("sidebar_setting" is "setting" of the storage folders), else the
    // named image of that name.
    platform::ui::Image loadPNGIcon(const QString &name) const;
    // The selected variant of an icon name ("tabbar_chat" -> "tabbar_chat_blue"); others unchanged.
    static QString getSelectedIconName(const QString &name);

    QString buttonIdentifier() const { return m_buttonIdentifier; }
    void setButtonIdentifier(const QString &identifier) { m_buttonIdentifier = identifier; }
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &name) { m_iconName = name; }
    platform::ui::Button *iconView() const { return m_iconView; }
    QLabel *titleLabel() const { return m_titleLabel; }

    bool isSelected() const { return m_isSelected; }
    // Selects or deselects in one 0.2 s animation: gradient, shadow, caption and icon colours, and
    // the selected or base icon.
    void setSelected(bool selected);

protected:
    // Brings the window forward, takes the focus, tracks the press (the action posts the
    // notification on a release inside) and posts the notification again when the press has ended.
    void mouseDown(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupButton();
    void handleButtonClick();
    void postClicked();
    void updateTrackingAreas();
    void mouseEntered();
    void mouseExited();
    void showIcon(platform::ui::Image image);
    void setCaptionColor(const QColor &color);

    QString m_buttonIdentifier;
    QString m_iconName;
    platform::ui::Button *m_iconView = nullptr;
    QLabel *m_titleLabel = nullptr;
    bool m_isSelected = false;
    QPointer<platform::ui::Layer> m_gradientLayer;
    QPointer<platform::ui::TrackingArea> m_trackingArea;
};
