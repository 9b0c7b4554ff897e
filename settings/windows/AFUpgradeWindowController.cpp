#include "settings/windows/AFUpgradeWindowController.h"

#include "settings/AFUpgradeManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcUpgrade)

namespace {

std::function<void()> &terminationHandler()
{
    static std::function<void()> handler;
    return handler;
}

// The window asks its controller before it closes.
class UpgradeWindow : public QWidget {
public:
    explicit UpgradeWindow(AFUpgradeWindowController *controller) : m_controller(controller) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (m_controller && !m_controller->windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        if (m_controller)
            m_controller->windowWillClose();
    }

private:
    QPointer<AFUpgradeWindowController> m_controller;
};

} // namespace

void AFUpgradeWindowController::setTerminationHandler(std::function<void()> handler)
{
    terminationHandler() = std::move(handler);
}

void AFUpgradeWindowController::requestTermination()
{
    if (terminationHandler())
        terminationHandler()();
    else
        QCoreApplication::quit();
}

AFUpgradeWindowController::AFUpgradeWindowController(qint64 upgradeMethod, QObject *parent)
    : QObject(parent), m_upgradeMethod(upgradeMethod), m_upgradeManager(AFUpgradeManager::sharedManager())
{
}

AFUpgradeWindowController::~AFUpgradeWindowController()
{
    delete m_window.data();
}

bool AFUpgradeWindowController::isForcedUpdate() const
{
    return m_versionInfo && m_versionInfo->upgradeType == AFVersionInfo::Forced;
}

QWidget *AFUpgradeWindowController::window()
{
    if (!m_window)
        buildWindow();
    return m_window;
}

void AFUpgradeWindowController::buildWindow()
{
    auto *window = new UpgradeWindow(this);
    m_window = window;
    window->setWindowTitle(QStringLiteral("软件更新"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint);
    window->setFixedSize(600, 450);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 20);
    auto *band = new QWidget(window);
    band->setFixedHeight(150);
    band->setAutoFillBackground(true);
    band->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:1, x2:1, y2:0, stop:0 rgb(51,128,255), stop:1 rgb(102,153,255));"));
    auto *bandLayout = new QVBoxLayout(band);
    bandLayout->addStretch();
    m_titleLabel = new QLabel(band);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 18px; background: transparent;"));
    bandLayout->addWidget(m_titleLabel);
    layout->addWidget(band);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(50, 10, 50, 0);
    m_currentVersionLabel = new QLabel(window);
    m_latestVersionLabel = new QLabel(window);
    body->addWidget(m_currentVersionLabel);
    body->addWidget(m_latestVersionLabel);
    m_contentView = new QTextEdit(window);
    m_contentView->setReadOnly(true);
    body->addWidget(m_contentView, 1);
    layout->addLayout(body, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_laterButton = new QPushButton(QStringLiteral("以后再说"), window);
    m_updateButton = new QPushButton(QStringLiteral("立即更新"), window);
    m_laterButton->setFixedSize(120, 40);
    m_updateButton->setFixedSize(120, 40);
    buttons->addWidget(m_laterButton);
    buttons->addSpacing(40);
    buttons->addWidget(m_updateButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    connect(m_updateButton, &QPushButton::clicked, this, &AFUpgradeWindowController::confirmButtonClicked);
    connect(m_laterButton, &QPushButton::clicked, this, &AFUpgradeWindowController::cancelButtonClicked);

    checkForUpdate();
}

void AFUpgradeWindowController::showWindow()
{
    m_selfRetain = true;
    QWidget *w = window();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    w->show();
    w->raise();
    w->activateWindow();
}

QString AFUpgradeWindowController::headline() const
{
    return m_titleLabel ? m_titleLabel->text() : QString();
}

void AFUpgradeWindowController::checkForUpdate()
{
    showCheckingUI();
    QPointer<AFUpgradeWindowController> weakSelf(this);
    m_upgradeManager->checkForUpdateWithMethod(
        m_upgradeMethod, [weakSelf](bool hasNewVersion, const AFVersionInfoPtr &info, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            if (error) {
                weakSelf->showCheckFailedUI();
            } else if (hasNewVersion && info) {
                weakSelf->m_versionInfo = info;
                weakSelf->showNewVersionUI();
            } else {
                weakSelf->showNoNewVersionUI();
            }
        });
}

void AFUpgradeWindowController::showCheckingUI()
{
    m_titleLabel->setText(QStringLiteral("正在检查新版本..."));
    m_currentVersionLabel->setText(QStringLiteral("当前版本：%1").arg(m_upgradeManager->currentAppVersion()));
    m_latestVersionLabel->clear();
    m_latestVersionLabel->hide();
    m_contentView->clear();
    m_contentView->hide();
    m_updateButton->hide();
    m_laterButton->setVisible(m_upgradeMethod == 0);
}

void AFUpgradeWindowController::showCheckFailedUI()
{
    m_titleLabel->setText(QStringLiteral("检查新版本失败"));
    m_latestVersionLabel->hide();
    m_contentView->setPlainText(QStringLiteral("无法连接到更新服务器，请检查网络连接后重试。"));
    m_contentView->show();
    m_updateButton->setText(QStringLiteral("重试"));
    m_updateButton->show();
    m_laterButton->hide();
}

void AFUpgradeWindowController::showNoNewVersionUI()
{
    const QString current = m_upgradeManager->currentAppVersion();
    m_titleLabel->setText(QStringLiteral("当前已经是最新版本"));
    m_latestVersionLabel->setText(QStringLiteral("最新版本：%1").arg(current));
    m_latestVersionLabel->show();
    m_contentView->setPlainText(QStringLiteral("您使用的已经是最新版本，暂无可用更新。"));
    m_contentView->show();
    m_updateButton->setText(QStringLiteral("确定"));
    m_updateButton->show();
    m_laterButton->hide();
}

void AFUpgradeWindowController::showNewVersionUI()
{
    if (!m_versionInfo) {
        showCheckFailedUI();
        return;
    }
    m_titleLabel->setText(isForcedUpdate() ? QStringLiteral("发现重要更新，请立即升级！")
                                           : QStringLiteral("Vexo电脑版有新版本，立即更新吧！"));
    m_latestVersionLabel->setText(QStringLiteral("最新版本：%1")
                                      .arg(m_versionInfo->versionCode.isEmpty() ? QStringLiteral("未知版本")
                                                                                : m_versionInfo->versionCode));
    m_latestVersionLabel->show();
    const QString notes = m_versionInfo->versionDesc.isEmpty() ? QStringLiteral("性能优化和问题修复")
                                                               : m_versionInfo->versionDesc;
    m_contentView->setPlainText(formatUpdateContent(notes));
    m_contentView->show();
    m_updateButton->setText(QStringLiteral("立即更新"));
    m_updateButton->show();
    m_laterButton->show();
}

void AFUpgradeWindowController::confirmButtonClicked()
{
    switch (m_upgradeManager->currentProcess()) {
    case 2:
        checkForUpdate();
        break;
    case 3:
        if (m_window)
            m_window->close();
        break;
    case 4:
        // The package download and installation come with the update engine; until then the
        // package address opens in the browser.
        if (m_versionInfo && QUrl(m_versionInfo->downloadURL).isValid() && !m_versionInfo->downloadURL.isEmpty())
            QDesktopServices::openUrl(QUrl(m_versionInfo->downloadURL));
        break;
    default:
        break;
    }
}

void AFUpgradeWindowController::cancelButtonClicked()
{
    if (isForcedUpdate()) {
        requestTermination();
        return;
    }
    if (m_window) {
        m_window->hide();
        windowWillClose();
    }
}

bool AFUpgradeWindowController::windowShouldClose()
{
    if (isForcedUpdate()) {
        requestTermination();
        return false;
    }
    return true;
}

void AFUpgradeWindowController::windowWillClose()
{
    if (m_selfRetain) {
        m_selfRetain = false;
        deleteLater();
    }
}

QString AFUpgradeWindowController::formatUpdateContent(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("• 性能优化和问题修复");
    const auto cleanLines = [](const QStringList &lines) {
        QStringList kept;
        for (const QString &line : lines) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                kept << trimmed;
        }
        return kept;
    };
    if (text.contains(QStringLiteral("1.")) || text.contains(QStringLiteral("1、")) || text.contains(QStringLiteral("1）"))
        || text.contains(QStringLiteral("1)")))
        return cleanLines(text.split(QLatin1Char('\n'))).join(QLatin1Char('\n'));
    if (text.contains(QStringLiteral("•")) || text.contains(QStringLiteral("·")))
        return text;
    QStringList lines;
    for (const QString &line : cleanLines(text.split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"))))) {
        const QChar first = line.at(0);
        if (first == QLatin1Char('1') || first == QLatin1Char('2') || first == QLatin1Char('3') || first == QLatin1Char('4'))
            lines << line;
        else
            lines << QStringLiteral("• %1").arg(line);
    }
    return lines.join(QLatin1Char('\n'));
}
