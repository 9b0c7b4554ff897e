#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QPointer>

class QAction;

// A button of the hover bar: borderless and square, showing either an 18-point image or a short
// title, tinted with its content tint colour (images drawn as masks take the tint; others keep
// their colours). A compact button stands for one context-menu item; the "more" button has no item
// and carries the remaining items instead.
class AFFloatingMenuButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class ImagePosition { ImageOnly, NoImage };

    explicit AFFloatingMenuButton(QWidget *parent = nullptr);

    // The context-menu item the button stands for (none on the "more" button). The item stays
    // owned by its menu; the button forgets it if the menu deletes it.
    QAction *menuItem() const { return m_menuItem; }
    void setMenuItem(QAction *item) { m_menuItem = item; }

    // The items behind the "more" button, in menu order (items deleted since are left out).
    QList<QAction *> otherMenuItems() const;
    void setOtherMenuItems(const QList<QAction *> &items);

    ImagePosition imagePosition() const { return m_imagePosition; }
    void setImagePosition(ImagePosition position);
    QColor contentTintColor() const { return m_tint; }
    void setContentTintColor(const QColor &color);
    // The image's size in points.
    QSize imageSize() const { return m_imageSize; }
    void setImageSize(QSize size);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QAction> m_menuItem;
    QList<QPointer<QAction>> m_otherMenuItems;
    ImagePosition m_imagePosition = ImagePosition::ImageOnly;
    QColor m_tint;
    QSize m_imageSize{18, 18};
};
