/*
 * Shows the settings of one share link and sends a change to the service as soon as its control
 * changes; there is no save step. updateShareInfo() fills the controls from a map, and the change
 * handlers send through the network manager with a reply wrapped by replyFor(), which drops
 * answers that come too late. The controls run ahead of the service, so the failure branches put
 * them back or clear them. The access code is spread over the system code, the custom code, the
 * one chosen now and a flag for which kind the service last accepted. The object must be owned by
 * a shared_ptr, since replies, the code dialog and the hold while shown rely on weak_from_this().
 */
#include "share/windows/AFShareDetailWindow.h"

#include "share/windows/AFShareDurationSegment.h"
#include "share/windows/AFShareSettingsRules.h"
#include "share/windows/AFShareWindowParts.h"

#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/ui/alert.h"
#include "platform/ui/frame.h"

#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

Q_LOGGING_CATEGORY(lcShareDetail, "halvern.share.detail")

using namespace platform::ui;
namespace settingsRules = AFShareSettingsRules;

namespace {

constexpr int kCopiedTitleMilliseconds = 2000;

} // namespace

// The order is fixed: updateShareInfo() writes into controls, so they must exist first.
// m_shareCode is set here and updateShareInfo() leaves it alone, so a later map should describe
// the same share. Send nothing from here: weak_from_this() is still empty during construction, and
// the reply would be dropped.
AFShareDetailWindow::AFShareDetailWindow(const QVariantMap &shareInfo, bool readOnly) : m_readOnlyMode(readOnly)
{
    m_shareInfo = shareInfo;
    m_shareCode = shareInfo.value(QStringLiteral("share_code")).toString();
    m_receiveCode = shareInfo.value(QStringLiteral("receive_code")).toString();
    createWindow();
    setupUI();
    updateShareInfo(shareInfo);
}

AFShareDetailWindow::~AFShareDetailWindow() { delete m_window; }

const QStringList &AFShareDetailWindow::durationOptions() const { return settingsRules::durationLabels(); }

QString AFShareDetailWindow::formatFileSize(qint64 bytes) { return settingsRules::formatFileSize(bytes); }

void AFShareDetailWindow::createWindow()
{
    m_window = AFShareWindowParts::makeWindow(QStringLiteral("shareDetailWindow"), QStringLiteral("分享文件"), 600, 560, true);
    m_window->installEventFilter(this);
}

// A second call finds the hold in place and just presents the window again.
void AFShareDetailWindow::showWindow()
{
    // Shown, the window holds itself until it is closed.
    if (!m_keepWhileShown)
        m_keepWhileShown = weak_from_this().lock();
    AFShareWindowParts::presentWindow(m_window);
}

bool AFShareDetailWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Escape closes the window, as its close button does (its settings are sent as they change).
    if (watched == m_window && AFShareWindowParts::isEscapeKey(event)) {
        // close() sends a Close event that comes back through this filter, so Escape also takes
        // the branch below and the delegate hears of it.
        m_window->close();
        return true;
    }
    if (watched == m_window && event->type() == QEvent::Close) {
        // Held through the opener's answer, in which the opener may let go of the window.
        const std::shared_ptr<AFShareDetailWindow> self = weak_from_this().lock();
        // Dropping the last reference here would run the destructor, which deletes the very window
        // whose close is being handled. The timer has no context object, so it fires even if
        // nobody else holds this object.
        if (m_keepWhileShown) {
            // Let go in a later turn, once the close has been handled; the opener may still hold it.
            QTimer::singleShot(0, [keep = std::move(m_keepWhileShown)]() mutable { keep.reset(); });
            m_keepWhileShown.reset();
        }
        // The opener shows what the window changed (a list of links reloads its page).
        if (const auto delegate = m_delegate.lock(); delegate && self)
            delegate->shareDetailWindowDidClose(*this);
    }
    // The Close event is passed on rather than consumed, so the window really closes.
    return QObject::eventFilter(watched, event);
}

// Replaces the whole state from one map, typed or chosen values included. The link comes last
// because it is built from the new map, the new access code and the new auto-fill tick.
void AFShareDetailWindow::updateShareInfo(const QVariantMap &shareInfo)
{
    m_shareInfo = shareInfo;
    const settingsRules::Fill fill = settingsRules::fillFromShareInfo(shareInfo);
    m_fileNameLabel->setText(fill.title);
    m_fileSizeLabel->setText(fill.sizeText);
    m_sysReceiveCode = fill.sysReceiveCode;
    m_customReceiveCode = fill.customReceiveCode;
    m_receiveCode = fill.receiveCode;
    // Remembers which kind of code the service holds. sendCode() goes back to it when a change is
    // refused.
    m_customInForce = fill.customSelected;
    m_systemCodeField->setText(m_sysReceiveCode);
    // The placeholder goes into the field alone; m_customReceiveCode stays empty, and the checks
    // for a missing custom code rely on that.
    m_customCodeField->setText(m_customReceiveCode.isEmpty() ? QStringLiteral("未设置") : m_customReceiveCode);
    m_systemCodeRadio->setChecked(!fill.customSelected);
    m_customCodeRadio->setChecked(fill.customSelected);
    m_expireTimeLabel->setText(fill.expiryText);
    m_durationSegment->setSelectedSegment(fill.durationSegment);
    m_receiveCountField->setText(fill.receiveLimitText);
    m_autoFillCodeCheckbox->setChecked(fill.autoFill);
    m_allowGuestCheckbox->setChecked(fill.skipLogin);
    updateShareLinkDisplay();
}

void AFShareDetailWindow::updateShareLinkDisplay()
{
    const auto text = settingsRules::shareLinkText(m_shareInfo.value(QStringLiteral("share_url")).toString(), m_receiveCode,
                                           m_autoFillCodeCheckbox->isChecked());
    // Without a text to show, the field keeps its present link.
    if (!text)
        return;
    m_shareUrlField->setText(*text);
    // setText() leaves the cursor at the end, which would scroll a long link out of view; this
    // shows its beginning.
    m_shareUrlField->setCursorPosition(0);
}

// Wraps a handler so that it runs on the main thread, while the window exists, and for the newest
// request of its setting. Each setting counts on its own: if period requests 1 and 2 are out and
// the answer to 1 comes last, it is ignored and cannot undo what 2 did, while a pending code
// request is unaffected. The number is taken when replyFor() is called, so call it once per
// request.
std::function<void(const QVariant &, const platform::OptionalError &)> AFShareDetailWindow::replyFor(Setting setting,
                                                                                                    ReplyHandler handler)
{
    const quint64 request = ++m_latestRequest[setting];
    std::weak_ptr<AFShareDetailWindow> weak = weak_from_this();
    return [weak, setting, request, handler = std::move(handler)](const QVariant &reply, const platform::OptionalError &error) {
        platform::runOnMain([weak, setting, request, handler, reply, error] {
            // The locked pointer keeps the object alive while the handler runs, which matters for
            // a handler that opens a modal alert.
            const auto self = weak.lock();
            if (!self)
                return;
            if (self->m_latestRequest[setting] != request) {
                qCInfo(lcShareDetail).noquote() << QStringLiteral("[分享设置] 忽略过时的回复 (设置 %1)").arg(int(setting));
                return;
            }
            handler(*self, reply, error);
        });
    };
}

// ---- period ------------------------------------------------------------------------------------

void AFShareDetailWindow::durationSegmentChanged(int index)
{
    if (m_readOnlyMode)
        return;
    const qint64 duration = settingsRules::durationForSegment(index);
    AFNetworkManager::sharedManager()->updateShareDurationWithShareCode(
        m_shareCode, duration, replyFor(Period, [duration](AFShareDetailWindow &self, const QVariant &reply, const platform::OptionalError &error) {
            if (!settingsRules::isSuccess(reply, error)) {
                // m_shareInfo still has the period from before the change, as it is updated on
                // success alone.
                self.m_durationSegment->setSelectedSegment(settingsRules::segmentForDuration(self.m_shareInfo.value(QStringLiteral("share_duration"))));
                return;
            }
            // A success without an entry for this share leaves the label and m_shareInfo
            // unchanged.
            const auto entry = settingsRules::periodEntry(reply, self.m_shareCode);
            if (!entry)
                return;
            // A missing time reads as 0. A positive time is shown; without one, the unlimited text
            // appears if -1 was asked for, and otherwise the old label stays.
            const qint64 expiry = entry->value(QStringLiteral("share_ex_time")).toLongLong();
            if (expiry > 0)
                self.m_expireTimeLabel->setText(settingsRules::expiryText(expiry));
            else if (duration == -1)
                self.m_expireTimeLabel->setText(settingsRules::unlimitedExpiryText());
            // Merged key by key: the entry's values win, and keys it lacks, such as share_url if
            // absent, survive for the link display.
            QVariantMap merged = self.m_shareInfo;
            for (auto it = entry->cbegin(); it != entry->cend(); ++it)
                merged.insert(it.key(), it.value());
            self.m_shareInfo = merged;
        }));
}

// ---- access code -------------------------------------------------------------------------------

void AFShareDetailWindow::selectCode(bool custom)
{
    // Both buttons are set explicitly, so the pair agrees whatever state it was in. This changes
    // the display and sends no request itself.
    m_systemCodeRadio->setChecked(!custom);
    m_customCodeRadio->setChecked(custom);
}

// Choosing the system code, or a custom code that is already known, sends it at once. Choosing
// custom without a code first asks for one in the dialog.
void AFShareDetailWindow::codeRadioChanged(QRadioButton *sender)
{
    if (m_readOnlyMode)
        return;
    if (sender == m_systemCodeRadio) {
        selectCode(false);
        m_receiveCode = m_sysReceiveCode;
        sendCode(m_sysReceiveCode, false);
        return;
    }
    if (sender != m_customCodeRadio)
        return;
    selectCode(true);
    if (m_customReceiveCode.isEmpty()) {
        showCodeSettingDialog();
        // Left without a code on any road (its title bar too): the link keeps the system code.
        if (m_customReceiveCode.isEmpty())
            accessCodeDialogDidCancel();
        // A code confirmed in the dialog was already sent by accessCodeDialogDidConfirm(); going
        // on would send it twice.
        return;
    }
    m_receiveCode = m_customReceiveCode;
    sendCode(m_customReceiveCode, true);
}

void AFShareDetailWindow::showCodeSettingDialog()
{
    if (m_readOnlyMode)
        return;
    m_codeDialog = std::make_shared<AFAccessCodeDialog>(m_customReceiveCode);
    m_codeDialog->setDelegate(weak_from_this());
    // The dialog is modal: this returns once it has closed, after its callback.
    const std::shared_ptr<AFAccessCodeDialog> dialog = m_codeDialog;
    // The local pointer keeps the dialog alive through its modal run, even if m_codeDialog is
    // replaced meanwhile.
    dialog->showDialog();
}

// Shows the code as chosen before the service has agreed; the reply in sendCode() settles it.
void AFShareDetailWindow::accessCodeDialogDidConfirm(const QString &code)
{
    m_customReceiveCode = code;
    m_customCodeField->setText(code);
    m_receiveCode = code;
    selectCode(true);
    sendCode(code, true);
}

// With a custom code present, cancelling changes nothing. Without one, the choice returns to the
// system code and nothing is sent, because the service was not told of the attempt. A second call
// sets the same values again, so codeRadioChanged() may repeat it after the dialog's own callback.
void AFShareDetailWindow::accessCodeDialogDidCancel()
{
    if (!m_customReceiveCode.isEmpty())
        return;
    selectCode(false);
    m_receiveCode = m_sysReceiveCode;
}

// The code and its kind travel in one request, so the service gets them together. The link field
// is rewritten on success alone and until then shows the link as it was.
void AFShareDetailWindow::sendCode(const QString &code, bool custom)
{
    const QVariantMap parameters{{QStringLiteral("receive_code"), code}, {QStringLiteral("is_custom_code"), custom ? 1 : 0}};
    AFNetworkManager::sharedManager()->updateShareWithShareCode(
        m_shareCode, parameters,
        replyFor(Code, [code, custom](AFShareDetailWindow &self, const QVariant &reply, const platform::OptionalError &error) {
            if (settingsRules::isSuccess(reply, error)) {
                self.m_receiveCode = code;
                self.m_customInForce = custom;
                self.updateShareLinkDisplay();
                return;
            }
            // Back to the code the service still holds; the custom field keeps what was typed.
            const bool customInForce = self.m_customInForce && !self.m_customReceiveCode.isEmpty();
            // Example: the system code is in force and a first custom code is refused.
            // m_customInForce is still false, so the system button is selected again and
            // m_receiveCode is the system code.
            self.selectCode(customInForce);
            self.m_receiveCode = customInForce ? self.m_customReceiveCode : self.m_sysReceiveCode;
        }));
}

// ---- auto-fill, limit, download without login ---------------------------------------------------

void AFShareDetailWindow::autoFillCodeCheckboxChanged()
{
    const bool ticked = m_autoFillCodeCheckbox->isChecked();
    // The link text is made locally, so it follows the tick at once. On failure the box and the
    // link are both put back: a refused tick (ticked is true) ends as unticked.
    updateShareLinkDisplay();
    AFNetworkManager::sharedManager()->updateShareWithShareCode(
        m_shareCode, QVariantMap{{QStringLiteral("auto_fill_recvcode"), ticked ? 1 : 0}},
        replyFor(AutoFill, [ticked](AFShareDetailWindow &self, const QVariant &reply, const platform::OptionalError &error) {
            if (settingsRules::isSuccess(reply, error))
                return;
            self.m_autoFillCodeCheckbox->setChecked(!ticked);
            self.updateShareLinkDisplay();
        }));
}

void AFShareDetailWindow::receiveCountChanged() { updateReceiveLimit(); }

void AFShareDetailWindow::updateReceiveLimit()
{
    // Text that yields no limit sends no request. After a failed request the field is cleared too,
    // so a refused number does not stay on screen as if it applied.
    const auto limit = settingsRules::receiveLimitFromText(m_receiveCountField->text());
    if (!limit) {
        // Nothing to send: the window cannot remove a limit.
        m_receiveCountField->clear();
        return;
    }
    AFNetworkManager::sharedManager()->updateShareWithShareCode(
        m_shareCode, QVariantMap{{QStringLiteral("receive_user_limit"), *limit}},
        replyFor(Limit, [](AFShareDetailWindow &self, const QVariant &reply, const platform::OptionalError &error) {
            if (!settingsRules::isSuccess(reply, error))
                self.m_receiveCountField->clear();
        }));
}

void AFShareDetailWindow::allowGuestCheckboxChanged()
{
    const bool ticked = m_allowGuestCheckbox->isChecked();
    AFNetworkManager::sharedManager()->setSkipLoginDownloadWithShareCode(
        m_shareCode, ticked ? 1 : 0,
        replyFor(SkipLogin, [ticked](AFShareDetailWindow &self, const QVariant &reply, const platform::OptionalError &error) {
            // The verdict has three forms: Keep leaves the box as the user set it, Tick sets it
            // whatever it was, and Revert returns it to the state before the click.
            const settingsRules::SkipLoginDecision decision = settingsRules::skipLoginDecision(reply, error);
            switch (decision.kind) {
            case settingsRules::SkipLoginDecision::Kind::Keep:
                return;
            case settingsRules::SkipLoginDecision::Kind::Tick:
                self.m_allowGuestCheckbox->setChecked(true);
                return;
            case settingsRules::SkipLoginDecision::Kind::Revert:
                // Put back before the alert, which blocks until it is dismissed; the box behind it
                // already shows the real state.
                self.m_allowGuestCheckbox->setChecked(!ticked);
                self.showAlert(decision.alertTitle, decision.alertText);
                return;
            }
        }));
}

// Blocks until the user dismisses it, so callers should bring the controls up to date first.
void AFShareDetailWindow::showAlert(const QString &title, const QString &text)
{
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(title);
    alert.setInformativeText(text);
    alert.addButtonWithTitle(QStringLiteral("确定"));
    alert.runModal();
}

// ---- copy --------------------------------------------------------------------------------------

void AFShareDetailWindow::copyShareLink()
{
    // Copies exactly what the field shows, so the auto-fill choice is reflected in the copied
    // link.
    QGuiApplication::clipboard()->setText(m_shareUrlField->text());
    m_linkCopyButton->setText(QStringLiteral("已复制"));
    QPointer<QPushButton> button = m_linkCopyButton;
    // The window is the timer's context: if it is destroyed within the two seconds, the timer does
    // not fire.
    QTimer::singleShot(kCopiedTitleMilliseconds, m_window, [button] {
        if (button)
            button->setText(QStringLiteral("复制"));
    });
}
