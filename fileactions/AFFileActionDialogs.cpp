#include "fileactions/AFFileActionDialogs.h"

#include "platform/ui/alert.h"
#include "platform/ui/colors.h"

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

void onReturnKey(QWidget *window, QPushButton *button, std::function<void()> action)
{
    QPointer<QPushButton> guarded(button);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, window);
        QObject::connect(shortcut, &QShortcut::activated, window, [guarded, action] {
            if (guarded && guarded->isEnabled())
                action();
        });
    }
}

void runAlert(const QString &message, const QString &informativeText, bool informational)
{
    runAlert(informational ? platform::ui::AlertStyle::Informational : platform::ui::AlertStyle::Warning, message,
             informativeText);
}

void runAlert(platform::ui::AlertStyle style, const QString &message, const QString &informativeText)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(style);
    alert.setMessageText(message);
    alert.setInformativeText(informativeText);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

QString errorText(const platform::OptionalError &error, const QString &fallback)
{
    return error && !error->localizedDescription.isEmpty() ? error->localizedDescription : fallback;
}

} // namespace AFFileActionDialogs
