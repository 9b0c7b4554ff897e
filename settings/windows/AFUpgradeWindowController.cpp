/*
 * Builds the software update window, runs a version check through the shared upgrade manager, and
 * moves one set of widgets between checking, result, downloading, paused, failed and install
 * pages. The first window() call builds everything and starts the check, whose answer picks the
 * next page. A click on the main button asks the manager for its current state and acts on that,
 * so the button's caption decides nothing. Download callbacks are queued back to the controller
 * before they touch a widget. Closing passes through windowShouldClose() and then
 * windowWillClose(), which is also where a controller opened with showWindow() schedules its own
 * deletion.
 */
#include "settings/windows/AFUpgradeWindowController.h"

#include "model/AFServiceHosts.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/layer.h"
#include "ui/AFBrandResourceManager.h"
#include "settings/AFUpgradeManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextEdit>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcUpgrade)

namespace {

// The window asks its controller before it closes.
class UpgradeWindow : public QWidget {
public:
    // No parent is passed, so this is a top-level window that Qt will not delete with the
    // controller; the controller's destructor does that.
    explicit UpgradeWindow(AFUpgradeWindowController *controller) : m_controller(controller) {}

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // A refusal has to leave before accept(), otherwise the window would close although a
        // forced update keeps it open. With the controller gone there is nobody to ask and the
        // window simply closes.
        if (m_controller && !m_controller->windowShouldClose()) {
            event->ignore();
            return;
        }
        event->accept();
        if (m_controller)
            m_controller->windowWillClose();
    }

private:
    // Guarded pointer: it turns null when the controller is destroyed, which is what the tests in
    // closeEvent() rely on.
    QPointer<AFUpgradeWindowController> m_controller;
};

} // namespace

// Builds no widgets and starts no check; both wait for the first window() call. The method number
// is handed to the manager's check and also decides which buttons appear: 0 offers the second
// button while checking, 1 together with a forced update hides both buttons during the download.
AFUpgradeWindowController::AFUpgradeWindowController(qint64 upgradeMethod, QObject *parent)
    : QObject(parent), m_upgradeMethod(upgradeMethod), m_upgradeManager(AFUpgradeManager::sharedManager())
{
}

AFUpgradeWindowController::~AFUpgradeWindowController()
{
    // The window has no QObject parent, so it is deleted here. If it has already been destroyed
    // the pointer is null and the delete does nothing.
    delete m_window.data();
}

// False until a check has delivered a version, so during the first check the window can still be
// closed normally.
bool AFUpgradeWindowController::isForcedUpdate() const
{
    return m_versionInfo && m_versionInfo->upgradeType == AFVersionInfo::Forced;
}

// Creates the window on demand, and this first call has the side effect of starting the version
// check. Should the window be destroyed elsewhere, m_window becomes null and the next call builds
// a new one.
QWidget *AFUpgradeWindowController::window()
{
    if (!m_window)
        buildWindow();
    return m_window;
}

void AFUpgradeWindowController::buildWindow()
{
    using platform::ui::Rect;
    // The local variable keeps the concrete pointer for the layout below, while m_window is set at
    // once because the check started at the end can lead to pages that use it.
    auto *window = new UpgradeWindow(this);
    m_window = window;
    window->setWindowTitle(QStringLiteral("软件更新"));
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint);
    window->setFixedSize(600, 450);
    // Frames from the bottom left of the content view; a smaller window (the downloading state)
    // keeps each view's distance from the bottom edge.
    auto place = [](QWidget *parent, QWidget *view, const Rect &frame) {
        // With a bottom-left origin, the header frame (0, 300, 600, 150) in the 450-high window
        // has its top edge at 450 - 300 - 150 = 0, flush with the top.
        platform::ui::setFrame(view, frame);
        platform::ui::addSubview(parent, view);
    };
    auto label = [](QWidget *parent, const QFont &font, const QColor &color, Qt::Alignment alignment) {
        auto *text = new QLabel(parent);
        text->setFont(font);
        text->setAlignment(alignment);
        // Plain captions: their text can be neither selected nor clicked.
        text->setTextInteractionFlags(Qt::NoTextInteraction);
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, color);
        text->setPalette(palette);
        return text;
    };

    auto *band = new QWidget(window);
    band->setObjectName(QStringLiteral("headerView"));
    platform::ui::Gradient gradient;
    gradient.colors = {QColor::fromRgbF(0.2f, 0.5f, 1.0f), QColor::fromRgbF(0.4f, 0.6f, 1.0f)};
    gradient.startPoint = QPointF(0, 0);
    gradient.endPoint = QPointF(1, 1);
    platform::ui::Layer::of(band)->setGradient(gradient);
    // The icon and the headline are children of this band and use its coordinates, so hiding the
    // band hides them too.
    place(window, band, Rect(0, 300, 600, 150));
    m_headerView = band;

    auto *icon = new QLabel(band);
    icon->setObjectName(QStringLiteral("iconImageView"));
    icon->setAlignment(Qt::AlignCenter);
    const QIcon windowIcon = QApplication::windowIcon();
    // The brand picture stands in only when the application has no window icon; it is scaled to
    // fit 50 by 50 without distortion.
    icon->setPixmap(windowIcon.isNull() ? QPixmap::fromImage(AFBrandResourceManager::sharedManager()->appIcon().scaled(
                                              50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation))
                                        : windowIcon.pixmap(50, 50));
    place(band, icon, Rect(275, 60, 50, 50));
    m_titleLabel = label(band, platform::ui::boldSystemFont(18), Qt::white, Qt::AlignCenter);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    place(band, m_titleLabel, Rect(20, 20, 560, 30));

    const QColor darkGrey = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    m_currentVersionLabel = label(window, platform::ui::systemFont(12), darkGrey, Qt::AlignLeft | Qt::AlignVCenter);
    m_currentVersionLabel->setObjectName(QStringLiteral("currentVersionLabel"));
    place(window, m_currentVersionLabel, Rect(50, 260, 250, 20));
    m_latestVersionLabel = label(window, platform::ui::systemFont(12), darkGrey, Qt::AlignLeft | Qt::AlignVCenter);
    m_latestVersionLabel->setObjectName(QStringLiteral("latestVersionLabel"));
    place(window, m_latestVersionLabel, Rect(50, 240, 250, 20));

    m_websiteButton = new QPushButton(QStringLiteral("进入官网"), window);
    m_websiteButton->setObjectName(QStringLiteral("websiteButton"));
    m_helpButton = new QPushButton(QStringLiteral("在线帮助"), window);
    m_helpButton->setObjectName(QStringLiteral("helpButton"));
    for (QPushButton *link : {m_websiteButton, m_helpButton})
        link->setFlat(true);
    place(window, m_websiteButton, Rect(350, 260, 80, 20));
    place(window, m_helpButton, Rect(450, 260, 80, 20));
    connect(m_websiteButton, &QPushButton::clicked, this, &AFUpgradeWindowController::websiteButtonClicked);
    connect(m_helpButton, &QPushButton::clicked, this, &AFUpgradeWindowController::helpButtonClicked);

    m_contentView = new QTextEdit(window);
    m_contentView->setObjectName(QStringLiteral("updateContentTextView"));
    m_contentView->setReadOnly(true);
    m_contentView->setFont(platform::ui::systemFont(13));
    m_contentView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_contentView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    place(window, m_contentView, Rect(50, 100, 500, 130));

    // Made now and kept hidden until the downloading state first shows them.
    m_downloadProgressLabel = label(window, platform::ui::systemFont(14), platform::ui::labelColor(), Qt::AlignCenter);
    m_downloadProgressLabel->setObjectName(QStringLiteral("downloadProgressLabel"));
    place(window, m_downloadProgressLabel, Rect(50, 130, 400, 30));
    m_downloadProgressLabel->hide();
    m_downloadProgressBar = new QProgressBar(window);
    m_downloadProgressBar->setObjectName(QStringLiteral("downloadProgressBar"));
    // Whole percents, matching the fraction times 100 that the progress callback sets.
    m_downloadProgressBar->setRange(0, 100);
    m_downloadProgressBar->setTextVisible(false);
    place(window, m_downloadProgressBar, Rect(120, 100, 330, 20));
    m_downloadProgressBar->hide();

    m_laterButton = new QPushButton(QStringLiteral("以后再说"), window);
    m_updateButton = new QPushButton(QStringLiteral("立即更新"), window);
    m_laterButton->setObjectName(QStringLiteral("laterButton"));
    m_updateButton->setObjectName(QStringLiteral("updateButton"));
    place(window, m_updateButton, Rect(320, 30, 120, 40));
    place(window, m_laterButton, Rect(160, 30, 120, 40));
    connect(m_updateButton, &QPushButton::clicked, this, &AFUpgradeWindowController::confirmButtonClicked);
    connect(m_laterButton, &QPushButton::clicked, this, &AFUpgradeWindowController::cancelButtonClicked);

    // Must stay last: showCheckingUI() runs immediately and uses the labels, buttons and progress
    // widgets without null checks.
    checkForUpdate();
}

void AFUpgradeWindowController::showWindow()
{
    // From here the controller owns its own lifetime, and windowWillClose() will delete it. A
    // caller that only uses window() leaves this flag unset and keeps responsibility for the
    // controller.
    m_selfRetain = true;
    QWidget *w = window();
    // Centres on the area left free by task bars and docks. With a free area of 1920 by 1040 at
    // the origin, the centres are (959, 519) and (299, 224), so the 600 by 450 window moves to
    // (660, 295).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    w->show();
    w->raise();
    w->activateWindow();
}

// Empty until the window has been built.
QString AFUpgradeWindowController::headline() const
{
    return m_titleLabel ? m_titleLabel->text() : QString();
}

void AFUpgradeWindowController::checkForUpdate()
{
    showCheckingUI();
    // The answer may arrive after the window was closed and the controller deleted, so the
    // callback holds a guarded pointer instead of this.
    QPointer<AFUpgradeWindowController> weakSelf(this);
    m_upgradeManager->checkForUpdateWithMethod(
        m_upgradeMethod, [weakSelf](bool hasNewVersion, const AFVersionInfoPtr &info, const platform::OptionalError &error) {
            if (!weakSelf)
                return;
            // An error wins over the other two values. A reported new version without its details
            // falls through to the "up to date" page, because the new-version page needs the
            // details.
            if (error) {
                weakSelf->showCheckFailedUI();
            } else if (hasNewVersion && info) {
                // Stored before the page is shown, since showNewVersionUI() and isForcedUpdate()
                // both read it.
                weakSelf->m_versionInfo = info;
                weakSelf->showNewVersionUI();
            } else {
                weakSelf->showNoNewVersionUI();
            }
        });
}

// Resets the widgets to a neutral page, whether for the first check or a retry. The running
// version is written here and stays valid for the result pages, which do not set it again.
void AFUpgradeWindowController::showCheckingUI()
{
    m_titleLabel->setText(QStringLiteral("正在检查新版本..."));
    m_currentVersionLabel->setText(QStringLiteral("当前版本：%1").arg(m_upgradeManager->currentAppVersion()));
    m_latestVersionLabel->clear();
    m_latestVersionLabel->hide();
    m_contentView->clear();
    m_contentView->hide();
    m_websiteButton->hide();
    m_helpButton->hide();
    m_downloadProgressBar->hide();
    m_downloadProgressLabel->hide();
    // No main action exists while the check runs; each result page shows this button again with
    // its own caption.
    m_updateButton->hide();
    m_laterButton->setVisible(m_upgradeMethod == 0);
    m_windowType = 0;
}

// Turns the main button into a retry. The retry itself happens in confirmButtonClicked(), which
// calls checkForUpdate() when the manager is in state 2.
void AFUpgradeWindowController::showCheckFailedUI()
{
    m_titleLabel->setText(QStringLiteral("检查新版本失败"));
    m_websiteButton->show();
    m_helpButton->show();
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
    m_websiteButton->show();
    m_helpButton->show();
    // No version details are at hand on this page, so the running version is shown as the latest
    // one.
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
    // The method is public and can be called before any check has succeeded; without details it
    // shows the failure page instead of dereferencing null.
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
    m_websiteButton->show();
    m_helpButton->show();
    // A package that is already downloaded changes the caption to "install";
    // confirmButtonClicked() makes the same test to choose between installing and downloading.
    m_updateButton->setText(m_upgradeManager->hasDownloadedPackage() ? QStringLiteral("立即安装") : QStringLiteral("立即更新"));
    m_updateButton->show();
    // Shown for a forced update as well, where pressing it quits the application.
    m_laterButton->show();
    m_windowType = 1;
}

void AFUpgradeWindowController::showDownloadingUI()
{
    m_windowType = 2;
    // The casts give the braced list one common element type. The headline needs no entry because
    // it is a child of the header.
    for (QWidget *view : {m_headerView, static_cast<QWidget *>(m_currentVersionLabel), static_cast<QWidget *>(m_latestVersionLabel),
                          static_cast<QWidget *>(m_contentView), static_cast<QWidget *>(m_websiteButton),
                          static_cast<QWidget *>(m_helpButton)})
        view->hide();
    m_downloadProgressBar->setValue(0);
    m_downloadProgressBar->show();
    m_downloadProgressLabel->setText(QStringLiteral("正在下载新版本..."));
    m_downloadProgressLabel->show();
    // A forced update found at launch can be neither paused nor cancelled.
    const bool buttons = !(m_upgradeMethod == 1 && isForcedUpdate());
    m_updateButton->setText(QStringLiteral("暂停"));
    m_updateButton->setVisible(buttons);
    m_laterButton->setText(QStringLiteral("取消"));
    m_laterButton->setVisible(buttons);
    // The shorter window fits the widgets that remain: the progress label at (50, 130, 400, 30)
    // now has its top at 200 - 130 - 30 = 40.
    m_window->setFixedSize(500, 200);
}

// The bar is left alone, so it keeps showing how far the download had come.
void AFUpgradeWindowController::showDownloadPausedUI()
{
    m_downloadProgressLabel->setText(QStringLiteral("您暂停了下载"));
    m_updateButton->setText(QStringLiteral("继续"));
    m_updateButton->show();
}

// Shows the main button even where showDownloadingUI() had hidden it, so a failed forced download
// at launch can still be retried.
void AFUpgradeWindowController::showDownloadFailedUI()
{
    m_downloadProgressLabel->setText(QStringLiteral("下载出错，请重试"));
    m_updateButton->setText(QStringLiteral("重试"));
    m_updateButton->show();
}

void AFUpgradeWindowController::showDownloadSuccessUI()
{
    // Recorded here as well as on a click, because this page can be reached from the download
    // callback with no button pressed.
    m_currentProcess = 8;
    m_downloadProgressBar->hide();
    m_downloadProgressLabel->setText(QStringLiteral("已经下载完成，请点击\"立即安装\"完成软件更新"));
    m_updateButton->setText(QStringLiteral("立即安装"));
    m_updateButton->show();
    m_laterButton->hide();
}

// The outcome of an installation that did not start comes back to this window, whichever window
// started the download.
void AFUpgradeWindowController::installUpdate()
{
    QPointer<AFUpgradeWindowController> weakSelf(this);
    // Read before installing and captured by value, so the message names the package that was
    // tried.
    const QString package = m_upgradeManager->downloadedPackagePath();
    m_upgradeManager->installUpdate([weakSelf, package](const platform::Error &, bool packageKept) {
        if (!weakSelf || !weakSelf->m_window)
            return;
        // isHidden() reports an explicit hide and not whether the window is on screen, so it tells
        // whether the downloading layout has been applied yet.
        if (weakSelf->m_downloadProgressLabel->isHidden())
            weakSelf->showDownloadingUI(); // from the new-version page: the package's own layout
        // Without a package there is nothing left to open by hand, so the page offers a retry.
        if (!packageKept) {
            weakSelf->showDownloadFailedUI();
            return;
        }
        weakSelf->showDownloadSuccessUI();
        // Has to follow showDownloadSuccessUI(), which writes its own text into the same label.
        weakSelf->m_downloadProgressLabel->setText(
            QStringLiteral("无法打开更新包，请手动安装：%1").arg(QFileInfo(package).fileName()));
        // The label shows only the file name; the tooltip gives the full path for finding the
        // package.
        weakSelf->m_downloadProgressLabel->setToolTip(package);
    });
}

void AFUpgradeWindowController::startDownload()
{
    // Also resets the bar to 0, which is why resuming a paused download does not come through
    // here.
    showDownloadingUI();
    m_currentProcess = 5;
    QPointer<AFUpgradeWindowController> weakSelf(this);
    m_upgradeManager->startDownloadWithProgress(
        [weakSelf](double fraction, qint64 written, qint64 expected) {
            // Queued, so the widgets are changed from the controller's own event loop whichever
            // thread reports progress. The pointer is tested again inside because time passes
            // before delivery.
            QMetaObject::invokeMethod(weakSelf, [weakSelf, fraction, written, expected] {
                if (!weakSelf || !weakSelf->m_downloadProgressBar)
                    return;
                // The conversion truncates: 0.756 becomes 75, and 100 appears only once the
                // fraction reaches 1.
                weakSelf->m_downloadProgressBar->setValue(int(fraction * 100));
                const QString version = weakSelf->m_versionInfo ? weakSelf->m_versionInfo->versionCode : QString();
                // All three values go into one arg() call, which replaces the markers in a single
                // pass; a percent sign inside the version text is therefore not taken for a
                // marker.
                weakSelf->m_downloadProgressLabel->setText(QStringLiteral("正在下载新版本(%1)：%2/%3")
                                                               .arg(version, formatFileSize(written), formatFileSize(expected)));
            }, Qt::QueuedConnection);
        },
        [weakSelf](qint64 state, const platform::OptionalError &) {
            QMetaObject::invokeMethod(weakSelf, [weakSelf, state] {
                if (!weakSelf)
                    return;
                // Only paused (6), failed (7) and finished (8) change the page; other states are
                // ignored. m_currentProcess is not updated for 6 and 7, which does no harm because
                // the next click reads the manager again.
                if (state == 6)
                    weakSelf->showDownloadPausedUI();
                else if (state == 7)
                    weakSelf->showDownloadFailedUI();
                else if (state == 8)
                    weakSelf->showDownloadSuccessUI();
            }, Qt::QueuedConnection);
        });
}

// Each limit is the last byte count of its unit: 1023 gives "1023B", 1024 gives "1.0KB" and 1536
// gives "1.5KB". Rounding happens after the unit is chosen, so 1048575 gives "1024.0KB" and the
// next byte gives "1.0MB".
QString AFUpgradeWindowController::formatFileSize(qint64 bytes)
{
    if (bytes <= 1023)
        return QStringLiteral("%1B").arg(bytes);
    if (bytes <= 1048575)
        return QStringLiteral("%1KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes <= 1073741823)
        return QStringLiteral("%1MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1GB").arg(double(bytes) / 1073741824.0, 0, 'f', 1);
}

QString AFUpgradeWindowController::progressText() const
{
    return m_downloadProgressLabel ? m_downloadProgressLabel->text() : QString();
}

void AFUpgradeWindowController::websiteButtonClicked()
{
    QDesktopServices::openUrl(QUrl(AFServiceHosts::baseAddress(AFServiceHosts::Role::Site)));
}

void AFUpgradeWindowController::helpButtonClicked()
{
    QDesktopServices::openUrl(QUrl(AFServiceHosts::address(AFServiceHosts::Role::Site, QStringLiteral("/help"))));
}

void AFUpgradeWindowController::confirmButtonClicked()
{
    // The manager's state is the authority, since it can change without a click. It also separates
    // pages with the same caption: "重试" means a new check in state 2 and a new download in state
    // 7.
    m_currentProcess = m_upgradeManager->currentProcess();
    switch (m_currentProcess) {
    case 2:
        checkForUpdate();
        break;
    case 3:
        // close() goes through closeEvent(), so the usual closing questions and the controller's
        // self-deletion apply.
        if (m_window)
            m_window->close();
        break;
    case 4:
        if (m_upgradeManager->hasDownloadedPackage())
            installUpdate();
        else
            startDownload();
        break;
    case 5:
        m_upgradeManager->pauseDownload();
        // The page changes at once instead of waiting for the manager's paused callback, which
        // would show the same page again.
        showDownloadPausedUI();
        m_currentProcess = 6;
        break;
    case 6:
        m_upgradeManager->resumeDownload();
        // Only the two texts change, so the bar keeps its value; the next progress report replaces
        // the label with version and sizes.
        m_updateButton->setText(QStringLiteral("暂停"));
        m_downloadProgressLabel->setText(QStringLiteral("正在下载新版本..."));
        m_currentProcess = 5;
        break;
    case 7:
        startDownload();
        break;
    case 8:
        installUpdate();
        break;
    default:
        break;
    }
}

void AFUpgradeWindowController::cancelButtonClicked()
{
    // The transfer is stopped before the choice below, so it ends both when the application quits
    // and when only the window goes away.
    if (m_upgradeManager->isDownloading())
        m_upgradeManager->cancelDownload();
    if (isForcedUpdate()) {
        AFUpgradeManager::requestTermination();
        return;
    }
    if (m_window) {
        // hide() sends no close event, so windowWillClose() is called by hand to release a
        // self-retained controller.
        m_window->hide();
        windowWillClose();
    }
}

bool AFUpgradeWindowController::windowShouldClose()
{
    // Refusing the close keeps the window up while the application carries out the quit request.
    if (isForcedUpdate()) {
        AFUpgradeManager::requestTermination();
        return false;
    }
    return true;
}

void AFUpgradeWindowController::windowWillClose()
{
    if (m_selfRetain) {
        m_selfRetain = false;
        // Deferred because this runs inside the window's own close event or a button's click;
        // deleting now would destroy the window, through the destructor, while its handler is
        // still running.
        deleteLater();
    }
}

// Brings release notes into list form. Numbering is looked for first, then existing bullets, and
// only text with neither gets bullets added.
QString AFUpgradeWindowController::formatUpdateContent(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("• 性能优化和问题修复");
    const auto cleanLines = [](const QStringList &lines) {
        QStringList kept;
        for (const QString &line : lines) {
            // Trimming also removes the carriage return left when Windows line ends are split at
            // the line feed alone.
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                kept << trimmed;
        }
        return kept;
    };
    // Numbered notes keep their numbers and lose only outer spaces and blank lines: " 1. A", an
    // empty line and "2. B" become "1. A" and "2. B".
    if (text.contains(QStringLiteral("1.")) || text.contains(QStringLiteral("1、")) || text.contains(QStringLiteral("1）"))
        || text.contains(QStringLiteral("1)")))
        return cleanLines(text.split(QLatin1Char('\n'))).join(QLatin1Char('\n'));
    if (text.contains(QStringLiteral("•")) || text.contains(QStringLiteral("·")))
        return text;
    QStringList lines;
    // Splitting at every break character turns a CR LF pair into an extra empty piece, which
    // cleanLines drops; "A\r\nB" thus gives "• A" and "• B".
    for (const QString &line : cleanLines(text.split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]"))))) {
        // Needs a non-empty line, which cleanLines guarantees.
        const QChar first = line.at(0);
        // A line that starts with a digit from 1 to 4 is taken as numbered and gets no bullet.
        if (first == QLatin1Char('1') || first == QLatin1Char('2') || first == QLatin1Char('3') || first == QLatin1Char('4'))
            lines << line;
        else
            lines << QStringLiteral("• %1").arg(line);
    }
    return lines.join(QLatin1Char('\n'));
}
