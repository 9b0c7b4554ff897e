#pragma once

#include "platform/ui/attributed_string.h"
#include "platform/ui/image.h"
#include "platform/ui/image_object.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

// A borderless push button in the manner of NSButton: a title (plain or attributed), an image
// placed by an image position, a content tint for template images, a tag, and a target-action
// pair sent when a press ends inside the button.
//
// The press is tracked as AppKit's button tracking does: from the press, the button shows itself
// highlighted while the pointer is inside; the release ends the tracking, and a release inside
// sends the action. A subclass that needs to act when the tracking has ended (where AppKit code
// runs after [super mouseDown:] returns) overrides mouseDown() and tracks with trackMouse() and a
// completion. The look around the content (background, border, shadow) comes from the button's
// layer (layer.h); the button draws its image and title only.

namespace platform::ui {

enum class ImagePosition {
    NoImage,    // the title only
    ImageOnly,  // the image only, centred
    ImageLeft,  // the image to the left of the title
    ImageAbove, // the image above the title
};

class Button : public QWidget {
    Q_OBJECT
public:
    using ActionHandler = std::function<void(Button *sender)>;

    explicit Button(QWidget *parent = nullptr);
    ~Button() override;

    // The plain title; setting it drops an attributed title.
    QString title() const;
    void setTitle(const QString &title);
    // The title with attributes; its string becomes the title.
    AttributedString attributedTitle() const { return m_attributedTitle; }
    void setAttributedTitle(const AttributedString &title);
    // Where the title sits when it is alone or beside the image (centred by default).
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

    Image image() const { return m_image; }
    void setImage(const Image &image);
    ImagePosition imagePosition() const { return m_imagePosition; }
    void setImagePosition(ImagePosition position);
    ImageScaling imageScaling() const { return m_imageScaling; }
    void setImageScaling(ImageScaling scaling);
    // Image and title as one centred group rather than spread over the button.
    bool imageHugsTitle() const { return m_imageHugsTitle; }
    void setImageHugsTitle(bool hugs);

    // The colour template images are painted in; invalid: the label colour.
    QColor contentTintColor() const { return m_contentTintColor; }
    void setContentTintColor(const QColor &color);

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // A second press of a double click is ignored rather than tracked as another click.
    bool ignoresMultiClick() const { return m_ignoresMultiClick; }
    void setIgnoresMultiClick(bool ignores) { m_ignoresMultiClick = ignores; }

    // Target and action: `handler` runs when the button sends its action, while the target lives
    // (a null target: always). `name` names the action in logs ("handleButtonClick:").
    void setAction(QObject *target, const QByteArray &name, ActionHandler handler);
    QObject *target() const { return m_target; }
    QByteArray action() const { return m_actionName; }
    bool hasAction() const { return bool(m_handler); }

    // Sends the action; false when there is none to send or its target has gone.
    virtual bool sendAction();
    // A click without pointer: the action is sent at once.
    void performClick();

    // Pressed with the pointer inside, during tracking.
    bool isHighlighted() const { return m_highlighted; }
    bool isTracking() const { return m_tracking; }

    // Where the image and the title are drawn for the current content, in the button's
    // (top-left) coordinates; empty rectangles for what is not drawn.
    QRectF imageRect() const;
    QRectF titleRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // A press of the primary button, also on a disabled button. The default tracks the press of an
    // enabled button and ignores the press of a disabled one.
    virtual void mouseDown(QMouseEvent *event);
    // Follows the press until the release: highlighted while inside; a release inside sends the
    // action; `completion` then runs with whether the press ended inside (also when the tracking
    // ends because the button was hidden or disabled).
    void trackMouse(QMouseEvent *event, std::function<void(bool inside)> completion = {});

    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Content {
        QRectF image;
        QRectF title;
    };
    Content layoutContent(const QRectF &bounds) const;
    QSizeF imageDrawSize(const QSizeF &available) const;
    QSizeF titleSize() const;
    bool showsImage() const;
    bool showsTitle() const;
    void endTracking(bool inside);

    AttributedString m_attributedTitle;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    Image m_image;
    ImagePosition m_imagePosition = ImagePosition::NoImage;
    ImageScaling m_imageScaling = ImageScaling::ProportionallyDown;
    bool m_imageHugsTitle = false;
    QColor m_contentTintColor;
    int m_tag = 0;
    bool m_ignoresMultiClick = false;

    QPointer<QObject> m_target;
    bool m_hasTarget = false;
    QByteArray m_actionName;
    ActionHandler m_handler;

    bool m_tracking = false;
    bool m_highlighted = false;
    std::function<void(bool)> m_trackingCompletion;
};

} // namespace platform::ui
