#include "mainwindow/AFMainWindowController.h"

#include <QKeySequence>
#include <QMenu>

void AFMainWindowController::buildFileMenuItems(QMenu *menu)
{
    if (!menu)
        return;
    if (m_transfer.currentActiveTab != 0) {
        menu->addAction(QStringLiteral("请切换到文件列表"))->setEnabled(false);
        return;
    }
    // The file actions need a selection of the drive browser; without one they are disabled.
    struct Item {
        const char *title;
        QKeySequence key;
    };
    const QList<Item> items = {
        {"打开", QKeySequence(Qt::CTRL | Qt::Key_O)}, {nullptr, {}},
        {"置顶", {}}, {"星标", {}}, {"下载", {}}, {"移动到", {}},
        {"剪切", QKeySequence(Qt::CTRL | Qt::Key_X)}, {"标签", {}}, {"重命名", {}}, {"备注", {}},
        {"删除", QKeySequence(Qt::CTRL | Qt::Key_Backspace)}, {nullptr, {}},
        {"分享", {}}, {"复制", QKeySequence(Qt::CTRL | Qt::Key_C)}, {"复制到", {}},
    };
    for (const Item &item : items) {
        if (!item.title) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(QString::fromUtf8(item.title));
        action->setShortcut(item.key);
        action->setEnabled(false);
    }
}
