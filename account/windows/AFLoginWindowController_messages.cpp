// The login window's error line: a message shown for five seconds (or until the next one), and
// the scheduler of that delay, which tests may replace.
#include "account/windows/AFLoginWindowController.h"
#include "account/windows/AFAccountWindowsShared_p.h"

#include "platform/dispatch.h"
#include "platform/ui/colors.h"

#include <QLabel>

using namespace platform::ui;

// ---- the error line --------------------------------------------------------------------------

namespace {

const char *const kErrorTextProperty = "AFErrorText";

} // namespace

void AFLoginWindowController::showError(const QString &message)
{
    if (!m_errorLabel)
        return;
    // The message (often the service's own words) is shown as text, never as markup, in 12 pt
    // system red, centred, with a line spacing of 2; like a text field, the line draws from the
    // top of its frame, clear of the automatic-login box below it.
    m_errorLabel->setProperty(kErrorTextProperty, message);
    m_errorLabel->setTextFormat(Qt::RichText);
    m_errorLabel->setText(QStringLiteral("<p style=\"margin:0; line-height:2px; -qt-line-height-type:line-distance;\">%1</p>")
                              .arg(message.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    m_errorLabel->show();
    m_errorLabel->setFont(systemFont(12));
    QPalette palette = m_errorLabel->palette();
    palette.setColor(QPalette::WindowText, systemRedColor());
    m_errorLabel->setPalette(palette);
    m_errorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPointer<QLabel> label = m_errorLabel;
    schedule(std::chrono::seconds(5), [label, message] {
        if (label && label->isVisible() && label->property(kErrorTextProperty).toString() == message)
            label->hide();
    });
}

void AFLoginWindowController::clearError()
{
    if (!m_errorLabel)
        return;
    m_errorLabel->hide();
    m_errorLabel->clear();
    m_errorLabel->setProperty(kErrorTextProperty, QString());
}

QString AFLoginWindowController::errorMessage() const
{
    return m_errorLabel && !m_errorLabel->isHidden() ? m_errorLabel->property(kErrorTextProperty).toString() : QString();
}

void AFLoginWindowController::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    if (const account_windows_detail::Scheduler scheduler = account_windows_detail::loginWindowScheduler()) {
        scheduler(delay, std::move(work));
        return;
    }
    platform::DispatchQueue::main()->after(delay, std::move(work));
}
