/*
 * Supplies the buttons, key handling and notice alerts that small dialogs share. A key can reach
 * an action by two routes, a shortcut on the window or an event filter on it, and both end in the
 * same closure, which acts only while the paired button exists and is enabled. The simpler alert
 * overload only picks a style and hands on to the other.
 */
#include "fileactions/AFFileActionDialogs.h"

#include "platform/ui/alert.h"
#include "platform/ui/colors.h"
#include "platform/ui/notice_alert.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace AFFileActionDialogs {

QPushButton *makeButton(const QString &title, const QString &objectName, const QSize &size, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFont(platform::ui::systemFont(13));
    button->setFixedSize(size);
    return button;
}

namespace {

// A dialog's key (Return or Enter, Escape) that reaches the window itself: the shortcut map answers
// it only while the window is the active one, so a key delivered to the window without that still
// acts.
class KeyWatcher : public QObject {
public:
    KeyWatcher(QWidget *window, QList<int> keys, std::function<bool()> run)
        : QObject(window), m_keys(std::move(keys)), m_run(std::move(run))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Enter on the numeric keypad carries the keypad modifier, so it is masked out before
            // the test for no modifiers. Shift+Return still fails the test and is passed on.
            const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
            // The result of the run decides the event's fate: true consumes the key, while false,
            // from a disabled button, lets the window handle it as usual.
            if (m_keys.contains(key->key()) && modifiers == Qt::NoModifier)
                return m_run();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<int> m_keys;
    std::function<bool()> m_run;
};

void onKeys(QWidget *window, const QList<int> &keys, QPushButton *button, std::function<void()> action)
{
    // The closure can outlive the button, so it holds a guarded pointer that turns null when the
    // button is deleted; the key then does nothing.
    QPointer<QPushButton> guarded(button);
    // True when the key did its work (the button enabled).
    auto run = [guarded, action] {
        if (!guarded || !guarded->isEnabled())
            return false;
        action();
        return true;
    };
    for (const int key : keys) {
        auto *shortcut = new QShortcut(QKeySequence(key), window);
        QObject::connect(shortcut, &QShortcut::activated, window, run);
    }
    // The watcher is a child of the window and is deleted with it, as are the shortcuts.
    window->installEventFilter(new KeyWatcher(window, keys, run));
}

} // namespace

void onReturnKey(QWidget *window, QPushButton *button, std::function<void()> action)
{
    onKeys(window, {Qt::Key_Return, Qt::Key_Enter}, button, std::move(action));
}

void onEscapeKey(QWidget *window, QPushButton *button, std::function<void()> action)
{
    onKeys(window, {Qt::Key_Escape}, button, std::move(action));
}

void runAlert(const QString &message, const QString &informativeText, bool informational)
{
    runAlert(informational ? platform::ui::AlertStyle::Informational : platform::ui::AlertStyle::Warning, message,
             informativeText);
}

void runAlert(platform::ui::AlertStyle style, const QString &message, const QString &informativeText)
{
    platform::ui::runNoticeAlert(style, message, informativeText);
}

QString errorText(const platform::OptionalError &error, const QString &fallback)
{
    // An error whose description is empty counts as having none, so it gives the fallback too.
    return error && !error->localizedDescription.isEmpty() ? error->localizedDescription : fallback;
}

} // namespace AFFileActionDialogs
