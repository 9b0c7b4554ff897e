#include "mainwindow/AFMainWindowController.h"

#include "model/AFUserInfo.h"
#include "app/AFDataCenter.h"
#include "platform/dispatch.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMainWindow, "halvern.mainwindow")

namespace {
bool layoutDoneInProcess = false;
}

AFMainWindowController::AFMainWindowController(QObject *parent)
    : QObject(parent), m_window(new QMainWindow)
{
    m_window->setWindowTitle(QStringLiteral("Halvern"));
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->resize(1100, 720);
    m_filesPerPage = AFDataCenter::sharedDataCenter()->filesPerPage();
}

AFMainWindowController::~AFMainWindowController()
{
    delete m_window.data();
}

void AFMainWindowController::resetLayoutOnceForTesting()
{
    layoutDoneInProcess = false;
}

QWidget *AFMainWindowController::window() const
{
    return m_window;
}

bool AFMainWindowController::isWindowVisible() const
{
    return m_window && m_window->isVisible();
}

void AFMainWindowController::setupContent()
{
    auto *central = new QWidget(m_window);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(32, 24, 32, 24);
    m_userLabel = new QLabel(central);
    m_userLabel->setObjectName(QStringLiteral("userNameLabel"));
    m_userLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    layout->addWidget(m_userLabel);
    auto *placeholder = new QLabel(QStringLiteral("我的文件"), central);
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setStyleSheet(QStringLiteral("color: #8F959E; font-size: 14px;"));
    layout->addWidget(placeholder, 1);
    m_window->setCentralWidget(central);
    m_contentReady = true;
}

QString AFMainWindowController::userNameText() const
{
    return m_userLabel ? m_userLabel->text() : QString();
}

void AFMainWindowController::showWindow()
{
    if (!m_window)
        return;
    // The window's content and observers are set up once per process; later controllers get
    // the plain content.
    if (!layoutDoneInProcess)
        layoutDoneInProcess = true;
    if (!m_contentReady)
        setupContent();
    refreshLabelArea();
    m_window->show();
    QPointer<AFMainWindowController> weakSelf(this);
    platform::DispatchQueue::main()->after(std::chrono::milliseconds(200), [weakSelf] {
        if (weakSelf)
            weakSelf->refreshLabelArea();
    });
}

void AFMainWindowController::refreshLabelArea()
{
    if (!m_userLabel)
        return;
    const auto user = AFDataCenter::sharedDataCenter()->currentUser();
    const QString name = user ? user->userName() : QString();
    m_userLabel->setText(name.isEmpty() ? QStringLiteral("未登录") : name);
    emit labelAreaRefreshed();
}

void AFMainWindowController::close()
{
    if (m_window)
        m_window->close();
}

void AFMainWindowController::showPreferences()
{
}

void AFMainWindowController::buildFileMenuItems(QMenu *menu)
{
    if (!menu)
        return;
    if (m_currentActiveTab != 0) {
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
