#include "fileactions/AFFileActionDialogs.h"

#include "platform/ui/alert.h"
#include "platform/ui/colors.h"

#include <QPushButton>

namespace AFFileActionDialogs {

QPushButton *makeButton(const QString &title, const QString &objectName, const QSize &size, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFont(platform::ui::systemFont(13));
    button->setFixedSize(size);
    return button;
}

void runAlert(const QString &message, const QString &informativeText)
{
    platform::ui::Alert alert;
    alert.setAlertStyle(platform::ui::AlertStyle::Warning);
    alert.setMessageText(message);
    alert.setInformativeText(informativeText);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

} // namespace AFFileActionDialogs
