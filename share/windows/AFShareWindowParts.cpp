/*
 * Builds and drives the Qt widgets of small dialogs. A caller makes a window, fills it with labels
 * and buttons through place, shows it with presentWindow, and can test key events with isReturnKey
 * and isEscapeKey before closing through endModal. The makers return widgets without a parent, so
 * the window is the caller's to delete, while a placed child belongs to its parent.
 */
#include "share/windows/AFShareWindowParts.h"

#include "platform/ui/colors.h"
#include "platform/ui/modal.h"
#include "platform/ui/symbol_images.h"

#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

using namespace platform::ui;

namespace AFShareWindowParts {

QWidget *makeWindow(const QString &objectName, const QString &title, int width, int height, bool miniaturizable)
{
    // CustomizeWindowHint drops the default title bar controls, so the window gets what is listed
    // here; a maximise button would not suit the fixed size.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (miniaturizable)
        flags |= Qt::WindowMinimizeButtonHint;
    auto *window = new QWidget(nullptr, flags);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setFixedSize(width, height);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, windowBackgroundColor());
    window->setPalette(palette);
    return window;
}

QLabel *makeLabel(const QString &objectName, const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    label->setObjectName(objectName);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAutoFillBackground(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

void place(QWidget *parent, QWidget *child, const Rect &frame)
{
    // The frame counts from the parent's bottom left, so the child needs its parent before the
    // frame is set.
    child->setParent(parent);
    setFrame(child, frame);
    addSubview(parent, child);
}

QPushButton *makePushButton(const QString &objectName, const QString &title, bool prominent)
{
    auto *button = new QPushButton(title);
    button->setObjectName(objectName);
    // Inside a QDialog an auto-default button could take Return by itself; here that key is left
    // to isReturnKey.
    button->setAutoDefault(false);
    if (prominent) {
        const QColor blue = systemBlueColor();
        button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 6px;"
                                             " padding: 4px 10px; }"
                                             "QPushButton:pressed { background-color: %2; }")
                                  .arg(blue.name(), blue.darker(120).name()));
    }
    return button;
}

void presentWindow(QWidget *window)
{
    centerWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

bool isReturnKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    // The keypad's Enter arrives with KeypadModifier set, which must not count as a held modifier;
    // Shift+Return still fails the test.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

bool isEscapeKey(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    return key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

void endModal(QWidget *window)
{
    // Another window's modal session must not be stopped from here. The hiding below happens
    // either way and does not delete the window.
    if (modalWindow() == window)
        stopModal(ModalResponseStop);
    window->hide();
}

QPixmap symbolPixmap(const QString &name, const QColor &tint, int size)
{
    static QHash<QString, QPixmap> drawn; // main thread only, like every window
    // HexArgb puts the alpha into the key, so a half-transparent tint does not get the opaque
    // pixmap of the same colour.
    const QString key = QStringLiteral("%1|%2|%3").arg(name, tint.name(QColor::HexArgb)).arg(size);
    auto found = drawn.constFind(key);
    if (found != drawn.cend())
        return *found;
    const QPixmap pixmap = systemSymbolImage(name).pixmapTinted(tint, QSizeF(size, size));
    // A failed drawing is not stored, so the next call tries again.
    if (!pixmap.isNull())
        drawn.insert(key, pixmap);
    return pixmap;
}

} // namespace AFShareWindowParts
