#pragma once

// A graphics effect that paints its widget, children included, from one pixmap that is rendered
// again only after the widget or one of its children has asked for a repaint. Put on a control
// bar that lies over moving pictures, a new picture under the bar then costs one blit of the
// bar, not a paint of every control in it.
//
// The rendering is kept by QGraphicsEffectSource, which holds it in QPixmapCache and drops it
// whenever the widget or a child marks itself dirty (or the painter's transform changes). The
// effect's own copy shares that entry's pixels while the entry lives; once the copy is the only
// one left, something changed and the widget is rendered again. Should the entry go for any
// other reason (the cache trimmed), the widget is only rendered once more than needed: what is
// shown is never older than the widget.
#include <QGraphicsEffect>
#include <QPixmap>

class AFCachedPaintEffect : public QGraphicsEffect {
public:
    explicit AFCachedPaintEffect(QObject *parent = nullptr);

    // How many times the widget has been rendered into the pixmap.
    int renderCount() const { return m_renders; }

protected:
    void draw(QPainter *painter) override;

private:
    QPixmap m_pixmap;
    QPoint m_offset;
    int m_renders = 0;
};
