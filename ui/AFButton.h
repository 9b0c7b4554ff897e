#pragma once

#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/progress_indicator.h"

#include <QColor>
#include <QPointer>

#include <QLabel>

enum AFButtonStyle : qint64 {
    AFButtonStylePrimary = 0,
    AFButtonStyleSecondary = 1,
    AFButtonStyleText = 2,
    AFButtonStyleDanger = 3,
    AFButtonStyleSuccess = 4,
    AFButtonStyleWarning = 5,
    AFButtonStyleTinted = 6,
};

enum AFButtonSize : qint64 {
    AFButtonSizeSmall = 0,
    AFButtonSizeMedium = 1,
    AFButtonSizeLarge = 2,
};

// A themed button: one of seven styles (background, title colour, border, shadow), one of three
// sizes (height and corner radius) and a loading state that disables it and spins an indicator.
// The title keeps the button's font and shows in the style's colour, also after setTitle().
class AFButton : public platform::ui::Button {
    Q_OBJECT
public:
    explicit AFButton(QWidget *parent = nullptr);
    static AFButton *buttonWithStyle(qint64 style, qint64 size, QWidget *parent = nullptr);

    void setupButton();
    void applyButtonStyle();
    void setupLayout();

    // Height and corner radius of a size; sizes outside 0 to 2 count as medium.
    static qreal heightForSize(qint64 size);
    static qreal cornerRadiusForSize(qint64 size);

    void setTitle(const QString &title);
    void setTitle(const QString &title, const QString &iconName);
    void setLoadingState(bool loading);

    qint64 buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(qint64 style) { m_buttonStyle = style; }
    qint64 buttonSize() const { return m_buttonSize; }
    void setButtonSize(qint64 size) { m_buttonSize = size; }
    bool isLoading() const { return m_isLoading; }
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &name) { m_iconName = name; }
    // The title colour of the style; invalid for a style outside 0 to 6.
    QColor titleColor() const { return m_titleColor; }
    platform::ui::ProgressIndicator *loadingIndicator() const { return m_loadingIndicator; }
    // Kept for callers; the button creates neither view.
    platform::ui::ImageView *iconImageView() const { return m_iconImageView; }
    void setIconImageView(platform::ui::ImageView *view) { m_iconImageView = view; }
    QLabel *titleLabel() const { return m_titleLabel; }
    void setTitleLabel(QLabel *label) { m_titleLabel = label; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeLoadingIndicator();

    qint64 m_buttonStyle = AFButtonStylePrimary;
    qint64 m_buttonSize = AFButtonSizeMedium;
    bool m_isLoading = false;
    QString m_iconName;
    QColor m_titleColor;
    QPointer<platform::ui::ProgressIndicator> m_loadingIndicator;
    QPointer<platform::ui::ImageView> m_iconImageView;
    QPointer<QLabel> m_titleLabel;
};
