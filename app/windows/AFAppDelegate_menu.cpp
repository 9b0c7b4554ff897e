// The delegate's menus: the application, File, Edit, View, Window and Help menus that every
// top-level window carries (the desktop has no global menu bar), and the player-window menu of
// the system-tray icon.
#include "app/windows/AFAppDelegate.h"
#include "app/windows/AFAppDelegate_p.h"

#include "mainwindow/AFMainWindowController.h"
#include "media/windows/AFAudioPlayerController.h"
#include "media/windows/AFVideoPlayerController.h"
#include "platform/ui/menu_bar.h"
#include "settings/windows/AFAboutWindowController.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>
#include <QStyle>
#include <QSystemTrayIcon>

namespace {

const char *kMenuBarInstalledProperty = "AFMenuBarInstalled";
const char *kEditMethodProperty = "AFEditMethod";
const QString kVideoPrefix = QStringLiteral("视频播放器 - ");
const QString kAudioPrefix = QStringLiteral("音乐播放器 - ");

// The window title without `prefix` when it starts with it (the prefix counts characters).
QString dockTitle(const QWidget *window, const QString &prefix)
{
    const QString title = window ? window->windowTitle() : QString();
    return title.startsWith(prefix) ? title.mid(prefix.size()) : title;
}

// The first widget from the focused one up its parents that has the method, or nullptr.
QObject *responderFor(const char *method)
{
    const QByteArray signature = QMetaObject::normalizedSignature((QByteArray(method) + "()").constData());
    for (QObject *responder = QApplication::focusWidget(); responder; responder = responder->parent())
        if (responder->metaObject()->indexOfMethod(signature.constData()) >= 0)
            return responder;
    return nullptr;
}

// Whether the focused widget claims `key` for itself (as a line edit its clipboard keys, the drive
// list its file keys) instead of leaving it to a menu item's shortcut.
bool focusTakesKey(const QKeySequence &key)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || key.isEmpty())
        return false;
    const QKeyCombination combination = key[0];
    QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
    override.ignore();
    QApplication::sendEvent(focus, &override);
    return override.isAccepted();
}

} // namespace

void AFAppDelegate::setupApplicationMenu()
{
    if (m_menus)
        return;
    buildMenus();
    // The bar belongs to the main and login windows; small windows and alerts have none.
    if (m_loginWindowController)
        installMenuBar(m_loginWindowController->window());
    if (m_mainWindowController)
        installMenuBar(m_mainWindowController->window());
}

void AFAppDelegate::buildMenus()
{
    m_menus = std::make_unique<Menus>();
    Menus &m = *m_menus;

    m.application = std::make_unique<QMenu>(QStringLiteral("Halvern"));
    m.application->addAction(QStringLiteral("关于 Halvern"), this, &AFAppDelegate::showAboutWindow);
    m.application->addSeparator();
    m.application->addAction(QStringLiteral("偏好设置..."), QKeySequence(Qt::CTRL | Qt::Key_Comma), this,
                             &AFAppDelegate::showPreferences);
    m.application->addSeparator();
    // The desktop offers no services menu; the submenu stays empty.
    m.services = std::make_unique<QMenu>(QStringLiteral("服务"));
    m.services->setEnabled(false);
    m.application->addMenu(m.services.get());
    m.application->addSeparator();
    m.application->addAction(QStringLiteral("隐藏 Halvern"), QKeySequence(Qt::CTRL | Qt::Key_H), this, [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowType() == Qt::Window)
                window->showMinimized();
        }
    });
    // Hiding and showing other applications is the desktop's business, not an application's.
    m.application->addAction(QStringLiteral("隐藏其他"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H))->setEnabled(false);
    m.application->addAction(QStringLiteral("显示全部"))->setEnabled(false);
    m.application->addSeparator();
    m.application->addAction(QStringLiteral("退出 Halvern"), QKeySequence(Qt::CTRL | Qt::Key_Q), this,
                             &AFAppDelegate::terminate);

    m.file = std::make_unique<QMenu>(QStringLiteral("文件"));
    QMenu *file = m.file.get();
    connect(file, &QMenu::aboutToShow, this, [this, file] { menuNeedsUpdate(file); });

    m.edit = std::make_unique<QMenu>(QStringLiteral("编辑"));
    struct EditItem {
        const char *title;
        QKeySequence key;
        const char *method;
    };
    const QList<EditItem> editItems = {
        {"撤销", QKeySequence(Qt::CTRL | Qt::Key_Z), "undo"},
        {"重做", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo"},
        {nullptr, {}, nullptr},
        {"剪切", QKeySequence(Qt::CTRL | Qt::Key_X), "cut"},
        {"复制", QKeySequence(Qt::CTRL | Qt::Key_C), "copy"},
        {"粘贴", QKeySequence(Qt::CTRL | Qt::Key_V), "paste"},
        {"删除", {}, "delete"},
        {nullptr, {}, nullptr},
        {"全选", QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll"},
    };
    for (const EditItem &item : editItems) {
        if (!item.title) {
            m.edit->addSeparator();
            continue;
        }
        const char *method = item.method;
        const QKeySequence key = item.key;
        QAction *action = m.edit->addAction(QString::fromUtf8(item.title), key, this,
                                            [this, method, key] { sendAlongResponderChain(method, key); });
        action->setProperty(kEditMethodProperty, QByteArray(method));
    }
    QMenu *edit = m.edit.get();
    connect(edit, &QMenu::aboutToShow, this, [this, edit] { updateEditMenu(edit); });
    // Closed, every item takes its key again: a widget focused later decides when it comes.
    connect(edit, &QMenu::aboutToHide, this, [edit] {
        for (QAction *action : edit->actions())
            action->setEnabled(true);
    });

    m.view = std::make_unique<QMenu>(QStringLiteral("视图"));
    m.view->addAction(QStringLiteral("进入全屏幕"), QKeySequence(Qt::CTRL | Qt::META | Qt::Key_F), this, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
    });

    m.window = std::make_unique<QMenu>(QStringLiteral("窗口"));
    m.window->addAction(QStringLiteral("最小化"), QKeySequence(Qt::CTRL | Qt::Key_M), this, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->showMinimized();
    });
    m.window->addAction(QStringLiteral("缩放"), this, [] {
        if (QWidget *window = QApplication::activeWindow())
            window->isMaximized() ? window->showNormal() : window->showMaximized();
    });
    m.window->addSeparator();
    m.window->addAction(QStringLiteral("前置全部窗口"), this, [this] { bringAllWindowsToFront(); });

    m.help = std::make_unique<QMenu>(QStringLiteral("帮助"));
    m.help->addAction(QStringLiteral("Halvern帮助"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash), this, [] {
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Halvern帮助"),
                                 QStringLiteral("Halvern 帮助不可用。"));
    });
}

QList<QMenu *> AFAppDelegate::mainMenus() const
{
    if (!m_menus)
        return {};
    return {m_menus->application.get(), m_menus->file.get(), m_menus->edit.get(),
            m_menus->view.get(),        m_menus->window.get(), m_menus->help.get()};
}

QMenu *AFAppDelegate::fileMenu() const
{
    return m_menus ? m_menus->file.get() : nullptr;
}

void AFAppDelegate::installMenuBar(QWidget *window)
{
    if (!m_menus || !window || window->property(kMenuBarInstalledProperty).toBool())
        return;
    // Main windows and windows with a layout take the bar above their layout; windows whose
    // content is placed by frames (the login window) grow by the bar's height above it.
    QMenuBar *bar = platform::ui::installWindowMenuBar(window, mainMenus());
    if (!bar)
        return;
    bar->setObjectName(QStringLiteral("AFApplicationMenuBar"));
    window->setProperty(kMenuBarInstalledProperty, true);
}

void AFAppDelegate::menuNeedsUpdate(QMenu *menu)
{
    if (!menu || menu != fileMenu())
        return;
    menu->clear();
    if (m_mainWindowController && m_mainWindowController->isWindowVisible()) {
        m_mainWindowController->buildFileMenuItems(menu);
        // A key the Edit menu already carries (copy, cut, paste) works in the open File menu
        // only: two window shortcuts of one key would be ambiguous, and neither would act.
        QSet<QKeySequence> editKeys;
        if (m_menus && m_menus->edit)
            for (const QAction *action : m_menus->edit->actions())
                if (!action->shortcut().isEmpty())
                    editKeys.insert(action->shortcut());
        for (QAction *action : menu->actions())
            if (editKeys.contains(action->shortcut()))
                action->setShortcutContext(Qt::WidgetShortcut);
        return;
    }
    menu->addAction(QStringLiteral("请先登录"))->setEnabled(false);
}

void AFAppDelegate::showAboutWindow()
{
    AFAboutWindowController::sharedController()->showAboutWindow();
}

void AFAppDelegate::showPreferences()
{
    // The settings window belongs to the main window; before one exists there is nothing to set.
    if (m_mainWindowController)
        m_mainWindowController->showPreferences();
}

void AFAppDelegate::updateEditMenu(QMenu *edit)
{
    for (QAction *action : edit->actions()) {
        const QByteArray method = action->property(kEditMethodProperty).toByteArray();
        if (method.isEmpty())
            continue;
        // The delete item has no key of its own: it passes the Delete key on to the focused
        // widget, so it is enabled when that widget acts on the key.
        const bool isDelete = method == "delete";
        const QKeySequence key = isDelete ? QKeySequence(Qt::Key_Delete) : action->shortcut();
        action->setEnabled(responderFor(isDelete ? "del" : method.constData()) || focusTakesKey(key));
    }
}

void AFAppDelegate::sendAlongResponderChain(const char *method, const QKeySequence &key)
{
    const bool isDelete = qstrcmp(method, "delete") == 0;
    if (QObject *responder = responderFor(isDelete ? "del" : method)) {
        QMetaObject::invokeMethod(responder, isDelete ? "del" : method);
        return;
    }
    QWidget *focus = QApplication::focusWidget();
    if (focus && isDelete) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        return;
    }
    // A view that handles the key itself gets it as if typed.
    if (focus && focusTakesKey(key)) {
        const QKeyCombination combination = key[0];
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(focus, &release);
    }
}

// ---- the player-window menu -------------------------------------------------------------------

std::unique_ptr<QMenu> AFAppDelegate::applicationDockMenu()
{
    auto menu = std::make_unique<QMenu>();
    cleanupClosedWindows();
    if (m_openPlayerWindows.isEmpty())
        return nullptr;
    QList<AFPlayerWindowController *> videos;
    QList<AFPlayerWindowController *> audios;
    for (AFPlayerWindowController *controller : openPlayerWindows()) {
        if (qobject_cast<AFVideoPlayerController *>(controller))
            videos << controller;
        else if (qobject_cast<AFAudioPlayerController *>(controller))
            audios << controller;
    }
    const auto addSection = [this, &menu](const QString &header, const QList<AFPlayerWindowController *> &players,
                                          const QString &prefix) {
        menu->addAction(header)->setEnabled(false);
        for (AFPlayerWindowController *player : players) {
            QAction *item = menu->addAction(dockTitle(player->window(), prefix));
            item->setData(QVariant::fromValue<QObject *>(player));
            connect(item, &QAction::triggered, this, [this, item] { showPlayerWindow(item); });
        }
    };
    if (!videos.isEmpty()) {
        addSection(QStringLiteral("视频播放器"), videos, kVideoPrefix);
        if (!audios.isEmpty())
            menu->addSeparator();
    }
    if (!audios.isEmpty())
        addSection(QStringLiteral("音乐播放器"), audios, kAudioPrefix);
    return menu;
}

void AFAppDelegate::updateTrayIcon()
{
    const bool wanted = QSystemTrayIcon::isSystemTrayAvailable() && !openPlayerWindows().isEmpty();
    if (!wanted) {
        if (m_trayIcon)
            m_trayIcon->hide();
        return;
    }
    if (!m_trayIcon) {
        m_trayMenu = std::make_unique<QMenu>();
        connect(m_trayMenu.get(), &QMenu::aboutToShow, this, [this] {
            m_trayMenu->clear();
            auto dock = applicationDockMenu();
            if (!dock)
                return;
            for (QAction *action : dock->actions()) {
                action->setParent(m_trayMenu.get());
                m_trayMenu->addAction(action);
            }
        });
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
        m_trayIcon = new QSystemTrayIcon(icon, this);
        m_trayIcon->setToolTip(QStringLiteral("Halvern"));
        m_trayIcon->setContextMenu(m_trayMenu.get());
    }
    m_trayIcon->show();
}
