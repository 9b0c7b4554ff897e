#pragma once

#include "platform/ui/button.h"
#include "platform/ui/image.h"

#include <QLabel>
#include <QPointer>

namespace platform::ui {
class TrackingArea;
}

class AFTopNavigationButton;

// Stands in for the icon view of a top button: an image set here becomes the button's image and
// switches the button to image-left (title not empty) or image-only; clearing it clears the
// button's image and leaves the image position. Never shown; the button owns it.
class AFProxyImageView : public platform::ui::ImageView {
    Q_OBJECT
public:
    explicit AFProxyImageView(QWidget *parent = nullptr);

    platform::ui::Image image() const { return m_image; }
    void setImage(const platform::ui::Image &image);
    QColor contentTintColor() const { return m_tint; }
    void setContentTintColor(const QColor &color) { m_tint = color; }

    AFTopNavigationButton *button() const { return m_button; }
    void setButton(AFTopNavigationButton *button) { m_button = button; }

private:
    platform::ui::Image m_image;
    QColor m_tint;
    QPointer<AFTopNavigationButton> m_button;
};

// Stands in for the title label of a top button: a string set here becomes the button's title and
// picks the image position (image-left, image-only or no image). Its text colour stays its own.
// Never shown; the button owns it.
class AFProxyTextField : public QLabel {
    Q_OBJECT
public:
    explicit AFProxyTextField(QWidget *parent = nullptr);

    QString stringValue() const { return text(); }
    void setStringValue(const QString &string);
    QColor textColor() const;
    void setTextColor(const QColor &color);

    AFTopNavigationButton *button() const { return m_button; }
    void setButton(AFTopNavigationButton *button) { m_button = button; }

private:
    QPointer<AFTopNavigationButton> m_button;
};

// A compact icon and/or title button with a rounded hover wash and a blue selected look: the main
// window's top bar, the file browser's toolbar and path bar, the social page's tabs. Icons come
// from the storage SVGs, then the symbol images, then the named images, then the question-mark
// symbol, at 18 × 18.
//
// The proxies are children found by object name: "iconImageView" and "titleLabel".
class AFTopNavigationButton : public platform::ui::Button {
    Q_OBJECT
public:
    explicit AFTopNavigationButton(QWidget *parent = nullptr);
    ~AFTopNavigationButton() override;

    static AFTopNavigationButton *buttonWithIcon(const QString &iconName, const QString &title,
                                                 QWidget *parent = nullptr);
    static AFTopNavigationButton *buttonWithIcon(const QString &iconName, QWidget *parent = nullptr);
    static AFTopNavigationButton *buttonWithTitle(const QString &title, QWidget *parent = nullptr);

    AFProxyImageView *iconImageView() const { return m_iconImageView; }
    AFProxyTextField *titleLabel() const { return m_titleLabel; }
    bool iconOnly() const { return m_iconOnly; }
    bool selected() const { return m_selected; }

    // Loads the icon and shows it; nothing changes when no image results.
    void setIcon(const QString &iconName);
    platform::ui::Image loadIcon(const QString &name) const;
    platform::ui::Image loadSVGIcon(const QString &name) const;
    void setIconOnly(bool iconOnly);
    void setIconColor(const QColor &color);
    void setIconSize(qreal width, qreal height);
    void setSelected(bool selected);
    void updateAppearance();

    // Logs the action, then sends it.
    bool sendAction() override;

protected:
    // Logs the press; an enabled button tracks it, a disabled one logs a warning and ignores it.
    void mouseDown(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void updateTrackingAreas();
    void mouseEntered();
    void mouseExited();

    AFProxyImageView *m_iconImageView = nullptr;
    AFProxyTextField *m_titleLabel = nullptr;
    bool m_iconOnly = false;
    bool m_selected = false;
    QPointer<platform::ui::TrackingArea> m_trackingArea;
};
