// The login window's links: the agreement, privacy, register and help pages, opened in the
// desktop's browser.
#include "account/windows/AFLoginWindowController.h"
#include "account/windows/AFAccountWindowsShared_p.h"

#include "model/AFServiceHosts.h"

#include <QDesktopServices>

// ---- links -----------------------------------------------------------------------------------

void AFLoginWindowController::openURL(const QUrl &url)
{
    // An installed opener takes the address in place of the desktop's browser, for every link that
    // goes through this method.
    if (const auto opener = account_windows_detail::loginWindowURLOpener()) {
        opener(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

QUrl AFLoginWindowController::agreementURL() { return AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/agreement.html")); }
QUrl AFLoginWindowController::privacyURL() { return AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/privacy.html")); }
QUrl AFLoginWindowController::registerURL() { return AFServiceHosts::url(AFServiceHosts::Role::Site, QStringLiteral("/register")); }

QUrl AFLoginWindowController::helpURL()
{
    // The account-security web host: configurable like the service hosts.
    const QString configured = qEnvironmentVariable("HALVERN_HOST_SECURITY");
    // A variable that is unset and one that is set to nothing both read as an empty string, so
    // both give the default address.
    return QUrl(configured.isEmpty() ? QStringLiteral("https://safe.vexo.com/") : configured);
}

// Returns true when the link was taken, false when its type is neither a URL nor a string; in that
// case nothing is opened.
bool AFLoginWindowController::textViewClickedOnLink(const QVariant &link)
{
    QUrl url;
    // The exact type is compared, not convertibility: a number, which QVariant could turn into
    // text, is refused.
    if (link.typeId() == QMetaType::QUrl)
        url = link.toUrl();
    else if (link.typeId() == QMetaType::QString)
        url = QUrl(link.toString());
    else
        return false;
    openURL(url);
    return true;
}

void AFLoginWindowController::openHelpURL() { openURL(helpURL()); }
void AFLoginWindowController::openRegisterURL() { openURL(registerURL()); }
