/*
 * Builds the plain Qt widgets that extraction windows are put together from: a fixed-size
 * top-level window and a push button in one of two looks. The button belongs to the parent passed
 * in, while the window has no parent, so whoever asked for it must delete it.
 */
#include "offline/extract/windows/AFExtractWindowParts_p.h"

#include "platform/ui/colors.h"

#include <QPushButton>
#include <QWidget>

namespace AFExtractWindowParts {

QWidget *makeWindow(const QString &objectName, const QString &title, int width, int height)
{
    // CustomizeWindowHint switches off the default title bar set, which leaves just the title and
    // the close button named here.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                            Qt::CustomizeWindowHint);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setFixedSize(width, height);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window->setPalette(palette);
    return window;
}

QPushButton *makeButton(QWidget *parent, const QString &objectName, const QString &title, bool primary)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFixedSize(90, 32);
    button->setFont(platform::ui::systemFont(14));
    // Without focus a button can't be pressed by Space or reached by Tab, so key presses stay with
    // the window.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(primary ? QStringLiteral("QPushButton { background: rgb(64,128,255); color: white; border: none;"
                                                   " border-radius: 4px; }"
                                                   "QPushButton:disabled { background: rgba(64,128,255,0.45); }")
                                  : QStringLiteral("QPushButton { background: white; color: rgb(77,77,77);"
                                                   " border: 1px solid rgb(217,217,217); border-radius: 4px; }"));
    return button;
}

} // namespace AFExtractWindowParts
