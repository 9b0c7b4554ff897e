// login_window_screens <folder>: draws the login window in each of its states (QR loading, QR
// code, expired, network picture, SMS mode, account mode, error line, calling-code picker, menu
// bar) into PNG files in <folder>, against an in-process stand-in service. For looking at the window.
#include "account/AFAuthenticationManager.h"
#include "account/windows/AFLoginWindowController.h"
#include "account/windows/AFCountryCodeWindowController.h"
#include "platform/ui/menu_bar.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "tools/standin/service.h"
#include "account/AFAccountTestSeams.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

namespace {

bool save(QWidget *widget, const QString &folder, const QString &name)
{
    // Layout and painting queued by the last state change need the event loop to run before the
    // grab, or the picture would show the earlier state.
    tests::spinFor(std::chrono::milliseconds(150));
    const QPixmap picture = widget->grab();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    tests::TempHome::installProcessHome();
    QApplication app(argc, argv);
    // Without an argument the pictures go to the current directory.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);

    standin::VexoService service;
    if (!service.start())
        return 1;
    service.exportEnvironment();
    qputenv("HALVERN_SERVICE_DOMAIN", "localhost");
    // The fixed waits below add up to 3.4 seconds (ten saves of 150 ms, 700 ms and three of 400
    // ms), so a 30-second interval keeps polling from changing a picture midway.
    AFAccountTestSeams::setQRCodePollInterval(std::chrono::seconds(30));

    AFLoginWindowController login;
    QWidget *window = login.window();
    window->showNormal();
    tests::spinFor(std::chrono::milliseconds(700)); // entrance animations
    // Puts the loading picture back, since the window's own first QR request may have been
    // answered during the wait above.
    login.showQRCodeLoading();
    bool ok = save(window, folder, QStringLiteral("01-qr-loading"));
    login.refreshQRCode();
    tests::spinUntil([&] { return login.qrPicture() == AFLoginWindowController::QRPicture::Code; });
    // The &= still calls save after an earlier failure, so one unwritable file does not stop the
    // remaining pictures.
    ok &= save(window, folder, QStringLiteral("02-qr-code"));
    login.showQRCodeError();
    tests::spinUntil([&] { return login.qrPicture() == AFLoginWindowController::QRPicture::Expired; });
    ok &= save(window, folder, QStringLiteral("03-qr-expired"));
    login.showQRCodeNetworkError();
    tests::spinUntil([&] { return login.qrPicture() == AFLoginWindowController::QRPicture::Network; });
    ok &= save(window, folder, QStringLiteral("04-qr-network"));

    login.switchToSMSLogin();
    tests::spinFor(std::chrono::milliseconds(400));
    ok &= save(window, folder, QStringLiteral("05-sms"));
    login.phoneField()->setText(QStringLiteral("13800000000"));
    // Started before the failed login so that one picture shows both the countdown and the error
    // line.
    login.startSMSCountdown();
    login.performLogin(); // agreement not ticked: the error line
    ok &= save(window, folder, QStringLiteral("06-sms-countdown-error"));

    login.switchToAccountLogin();
    login.accountField()->setText(QStringLiteral("demo@example.com"));
    login.passwordField()->setText(QStringLiteral("secret"));
    tests::spinFor(std::chrono::milliseconds(400));
    ok &= save(window, folder, QStringLiteral("07-account"));

    login.switchToSMSLogin();
    login.phoneCountryCodeClicked();
    AFCountryCodeWindowController *picker = login.countryCodeWindowController();
    tests::spinFor(std::chrono::milliseconds(400));
    // The picker is a window of its own, so it is grabbed instead of the login window.
    ok &= save(picker->window(), folder, QStringLiteral("08-picker"));
    picker->searchField()->setText(QStringLiteral("+8"));
    ok &= save(picker->window(), folder, QStringLiteral("09-picker-search"));

    // The window with the menu bar that the application delegate gives every window.
    QMenu applicationMenu(QStringLiteral("Halvern"));
    QMenu fileMenu(QStringLiteral("文件"));
    QMenu editMenu(QStringLiteral("编辑"));
    platform::ui::installWindowMenuBar(window, {&applicationMenu, &fileMenu, &editMenu});
    ok &= save(window, folder, QStringLiteral("10-menu-bar"));
    service.stop();
    return ok ? 0 : 1;
}
