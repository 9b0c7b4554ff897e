#pragma once

#include <QAbstractButton>
#include <QColor>

// A borderless button that draws only its title (in its own colour and font), centred; the look
// around it comes from its layer (platform/ui/layer.h): the login button, the tabs, the link-like
// buttons and the picker's confirm button. A disabled button draws its title at half opacity.
class AFTextButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AFTextButton(const QString &title = {}, QWidget *parent = nullptr);

    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor &color);
    // The title with its colour in one step (an attributed title).
    void setAttributedTitle(const QString &title, const QColor &color);
    // The tint that templates take; kept for the tab styling (not drawn).
    QColor contentTintColor() const { return m_tint; }
    void setContentTintColor(const QColor &color) { m_tint = color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_titleColor;
    QColor m_tint;
};
