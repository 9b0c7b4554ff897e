#include "platform/ui/menu_bar.h"

#include "platform/ui/frame.h"

#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <optional>
#include <vector>

namespace platform::ui {
namespace {

constexpr char kMenuBarProperty[] = "_halvern_windowMenuBar";

// Grows a window without layout by `height` at the top, keeping its children where they are
// relative to its bottom edge (frames) or moving them down (plain geometry).
void growAboveContent(QWidget *window, QMenuBar *bar, int height)
{
    struct Child {
        QPointer<QWidget> widget;
        std::optional<Rect> frame; // set for children placed by frames
        AutoresizingMask mask;
    };
    std::vector<Child> children;
    for (QObject *object : window->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child == bar || child->isWindow())
            continue;
        const bool framed = hasFrame(child);
        children.push_back({child, framed ? std::optional<Rect>(frame(child)) : std::nullopt, autoresizingMask(child)});
        // The growth is the bar's, not the content's: no child absorbs it.
        if (framed)
            setAutoresizingMask(child, Autoresizing::None);
    }

    if (window->maximumHeight() < QWIDGETSIZE_MAX)
        window->setMaximumHeight(std::min(QWIDGETSIZE_MAX, window->maximumHeight() + height));
    window->resize(window->width(), window->height() + height);
    if (window->minimumHeight() > 0)
        window->setMinimumHeight(window->minimumHeight() + height);

    for (const Child &child : children) {
        if (!child.widget)
            continue;
        if (child.frame) {
            setAutoresizingMask(child.widget, child.mask);
            // Stated again against the grown window, so that a resize event still pending (a
            // hidden window gets it when shown) finds nothing to change.
            setFrame(child.widget, *child.frame);
        } else {
            child.widget->move(child.widget->x(), child.widget->y() + height);
        }
    }
    setFrame(bar, Rect(0, window->height() - height, window->width(), height));
    setAutoresizingMask(bar, AutoresizingMask(Autoresizing::WidthSizable) | Autoresizing::MinYMargin);
    bar->show();
}

} // namespace

QMenuBar *windowMenuBar(const QWidget *window)
{
    return window ? qobject_cast<QMenuBar *>(window->property(kMenuBarProperty).value<QObject *>()) : nullptr;
}

QMenuBar *installWindowMenuBar(QWidget *window, const QList<QMenu *> &menus)
{
    if (!window)
        return nullptr;
    if (QMenuBar *existing = windowMenuBar(window))
        return existing;
    QMenuBar *bar = nullptr;
    if (auto *mainWindow = qobject_cast<QMainWindow *>(window)) {
        bar = mainWindow->menuBar();
        for (QMenu *menu : menus)
            bar->addMenu(menu);
    } else {
        bar = new QMenuBar(window);
        for (QMenu *menu : menus)
            bar->addMenu(menu);
        const int height = bar->sizeHint().height();
        if (QLayout *layout = window->layout()) {
            const bool fixed = window->minimumSize() == window->maximumSize();
            layout->setMenuBar(bar);
            if (fixed)
                window->setFixedSize(window->width(), window->height() + height);
        } else {
            growAboveContent(window, bar, height);
        }
    }
    window->setProperty(kMenuBarProperty, QVariant::fromValue(static_cast<QObject *>(bar)));
    return bar;
}

} // namespace platform::ui
