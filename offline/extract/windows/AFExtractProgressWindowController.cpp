/*
 * Shows the progress of one archive's extraction and drives its polling. Once the window is shown,
 * a repeating timer posts a notification with the pick code every second; results are fed in
 * through updateProgress(), updateStatus() and completeWithSuccess(), which touch the widgets on
 * the main thread. Window and polling have separate lives: sending the work to the background
 * leaves the timer running, while cancelling or completing stops it. The controller must be owned
 * by a shared_ptr, since the timer and the completion step take shared references to it.
 */
#include "offline/extract/windows/AFExtractProgressWindowController.h"

#include "offline/extract/AFExtractClock.h"
#include "offline/extract/windows/AFExtractWindowParts_p.h"
#include "offline/windows/AFFloatingWindowPresenter.h"
#include "platform/notification_center.h"
#include "platform/ui/colors.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QWidget>

#include <algorithm>

using namespace AFExtractWindowParts;

namespace {

constexpr int kProgressWidth = 440;
constexpr int kProgressHeight = 200;
constexpr int kTrackX = 40;
constexpr int kTrackY = 75;
// 440 - 40 - 100 = 300 pixels, the length that stands for 100 percent.
constexpr int kTrackWidth = kProgressWidth - kTrackX - 100;

// Runs `work` on the main thread: now when already there, else queued behind earlier work.
void onMain(QObject *context, std::function<void()> work)
{
    // Qt discards a queued call if its context object is destroyed first, so callers passing
    // themselves as context may capture a plain this.
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        work();
    else
        QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QFont &font, int grey)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgb(%1,%1,%1); background: transparent;").arg(grey));
    return label;
}

} // namespace

AFExtractProgressWindowController::AFExtractProgressWindowController(const QString &fileName, const QString &pickCode,
                                                                     std::shared_ptr<AFExtractClock> clock)
    : m_fileName(fileName), m_pickCode(pickCode), m_clock(clock ? std::move(clock) : AFExtractClock::mainRunLoop())
{
    setupUI();
}

AFExtractProgressWindowController::~AFExtractProgressWindowController()
{
    stopPolling();
    delete m_window;
}

void AFExtractProgressWindowController::setupUI()
{
    m_window = makeWindow(QStringLiteral("extractProgressWindow"), QStringLiteral("云解压"), kProgressWidth, kProgressHeight);
    m_window->installEventFilter(this);

    m_titleLabel = makeLabel(m_window, QStringLiteral("titleLabel"), m_fileName, platform::ui::systemFont(15, QFont::Medium), 51);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setGeometry(40, 30, kProgressWidth - 80, 20);

    m_track = new QWidget(m_window);
    m_track->setObjectName(QStringLiteral("progressTrack"));
    m_track->setGeometry(kTrackX, kTrackY, kTrackWidth, 8);
    m_track->setStyleSheet(QStringLiteral("background: rgb(242,242,242); border-radius: 4px;"));
    m_fill = new QWidget(m_track);
    m_fill->setObjectName(QStringLiteral("progressFill"));
    m_fill->setStyleSheet(QStringLiteral("background: rgb(255,153,51); border-radius: 4px;"));
    // The state shown before any progress arrives: 30 percent fills 90 of the 300 pixels.
    layoutFill(0.3);

    m_percentLabel = makeLabel(m_window, QStringLiteral("percentLabel"), QStringLiteral("(30%)"), platform::ui::systemFont(13), 128);
    // Centred on the track, whose middle is at y 79: a label 18 high starts at 70.
    m_percentLabel->setGeometry(kTrackX + kTrackWidth + 10, kTrackY + 4 - 9, 80, 18);

    m_statusLabel = makeLabel(m_window, QStringLiteral("statusLabel"), QStringLiteral("正在为你进行云解压，请稍等..."),
                              platform::ui::systemFont(13), 102);
    m_statusLabel->setGeometry(40, kTrackY + 8 + 15, kProgressWidth - 80, 18);

    m_cancelButton = makeButton(m_window, QStringLiteral("cancelButton"), QStringLiteral("取消"), false);
    m_cancelButton->move(kProgressWidth / 2 - 50 - 45, kProgressHeight - 30 - 32);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    m_laterButton = makeButton(m_window, QStringLiteral("laterButton"), QStringLiteral("后台解压"), true);
    m_laterButton->move(kProgressWidth / 2 + 50 - 45, kProgressHeight - 30 - 32);
    connect(m_laterButton, &QPushButton::clicked, this, [this] { laterAction(); });
}

// Turns percent into a fraction from 0.01 to 1: 45 gives 0.45, 0 gives 0.01 so that a sliver stays
// visible, and 150 is held at 1.
double AFExtractProgressWindowController::fillFraction(qint64 progress)
{
    return std::min(1.0, std::max(0.01, double(progress) / 100.0));
}

// Rounds to whole pixels and keeps at least one: fraction 0.01 gives 3 of 300.
void AFExtractProgressWindowController::layoutFill(double fraction)
{
    m_fill->setGeometry(0, 0, std::max(1, int(kTrackWidth * fraction + 0.5)), 8);
}

void AFExtractProgressWindowController::showWindowWithCompletion(std::function<void(bool success)> completion)
{
    m_completionBlock = std::move(completion);
    AFPresentFloatingWindow(m_window);
    // The first check comes with the first tick, a second later.
    startStatusCheck();
}

// Polling that went on in the background is kept as it is; a new timer starts only if the old one
// was stopped.
void AFExtractProgressWindowController::showAgain()
{
    if (!m_window)
        return;
    AFPresentFloatingWindow(m_window);
    if (!isPolling())
        startStatusCheck();
}

// Stops the old timer first, so that one timer polls at a time. The captured pointer closes a
// cycle from controller to timer to callback and back, which lasts until the timer is invalidated;
// dropping the outside owners does not end the polling.
void AFExtractProgressWindowController::startStatusCheck()
{
    stopPolling();
    // The timer holds the controller, so that it polls on after its window has closed.
    auto self = shared_from_this();
    m_statusCheckTimer = m_clock->scheduleRepeating(1.0, [self] { self->checkExtractStatus(); });
}

// Sends no request itself: observers of the notification learn from the pick code which archive to
// check.
void AFExtractProgressWindowController::checkExtractStatus()
{
    platform::NotificationCenter::defaultCenter().post(AFExtractStatusCheckNeeded, nullptr,
                                                       {{QStringLiteral("pickCode"), m_pickCode}});
}

bool AFExtractProgressWindowController::isPolling() const
{
    return m_statusCheckTimer && m_statusCheckTimer->isValid();
}

// The member is emptied before the timer is invalidated, so a nested call finds nothing left to
// stop.
void AFExtractProgressWindowController::stopPolling()
{
    if (const auto timer = std::exchange(m_statusCheckTimer, nullptr))
        timer->invalidate();
}

// The label shows the number as given, while the bar is clamped. From 100 on the finished text
// appears, and a later updateStatus() replaces it.
void AFExtractProgressWindowController::updateProgress(qint64 progress)
{
    m_progress = progress;
    onMain(this, [this, progress] {
        m_percentLabel->setText(QStringLiteral("(%1%)").arg(progress));
        layoutFill(fillFraction(progress));
        if (progress >= 100)
            m_statusLabel->setText(QStringLiteral("解压完成"));
    });
}

void AFExtractProgressWindowController::updateStatus(const QString &status)
{
    onMain(this, [this, status] { m_statusLabel->setText(status); });
}

void AFExtractProgressWindowController::completeWithSuccess(bool success)
{
    stopPolling();
    // The callback may drop the last owner of this controller.
    auto keep = shared_from_this();
    onMain(this, [this, keep, success] {
        if (m_window)
            m_window->close();
        // Moving the callback out makes it run once even if completion is reported again. The
        // window is closed by then, so the callback can put up another one.
        if (auto completion = std::exchange(m_completionBlock, nullptr))
            completion(success);
    });
}

// Neither stops the timer nor drops the callback, so a later completeWithSuccess() still reports
// the result.
void AFExtractProgressWindowController::laterAction()
{
    m_window->close();
    platform::NotificationCenter::defaultCenter().post(
        AFExtractInBackground, nullptr, {{QStringLiteral("pickCode"), m_pickCode}, {QStringLiteral("fileName"), m_fileName}});
}

namespace {

// Holds a controller until the main loop deletes it.
class KeepUntilIdle : public QObject {
public:
    explicit KeepUntilIdle(std::shared_ptr<AFExtractProgressWindowController> held) : m_held(std::move(held)) {}

private:
    std::shared_ptr<AFExtractProgressWindowController> m_held;
};

} // namespace

// Stops the timer first, so that no further check is posted for this archive. weak_from_this()
// yields an empty pointer when there is no shared owner, where shared_from_this() would throw.
void AFExtractProgressWindowController::cancelAction()
{
    stopPolling();
    m_window->close();
    // The manager lets the archive go and may drop the last owner of this controller while its
    // button is still delivering the click: the controller lives on until the main loop is free.
    // Held by an object deleted later, not by a queued call: queued calls dropped with the
    // application are destroyed under the event queue's lock, which the window's destruction
    // takes again.
    if (const auto keep = weak_from_this().lock())
        (new KeepUntilIdle(keep))->deleteLater();
    reportCancelled();
}

// Only Escape cancels here; a close from the title bar passes through and leaves the polling
// running.
bool AFExtractProgressWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelAction();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
