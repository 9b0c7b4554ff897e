// account_popup_screens <folder>: draws the user popover (before and after its avatar arrived)
// and the security-key window (empty, with its error line, with a typed key) into PNG files in
// <folder>, against an in-process stand-in service. For looking at the windows.
#include "account/windows/AFSecurityVerifyWindowController.h"
#include "account/windows/AFUserInfoPopoverController.h"
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "platform/standard_paths.h"
#include "platform/ui/image.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "tools/standin/service.h"
#include "platform/test_seams.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <cstdio>

namespace {

// Running the loop for 100 ms lets pending layout, painting and timers finish before the grab.
// Pass false for settle to catch the widget exactly as it is now. A failed write is printed and
// returned, and the caller folds it into the exit status.
bool save(QWidget *widget, const QString &folder, const QString &name, bool settle = true)
{
    if (settle)
        tests::spinFor(std::chrono::milliseconds(100));
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    // Comes first so that nothing started later picks up the real home folder.
    tests::TempHome::installProcessHome();
    QApplication app(argc, argv);
    // A bundle with the symbol drawings, as the application has.
    QTemporaryDir bundle;
    QDir().mkpath(bundle.path() + QStringLiteral("/Resources/symbols"));
    QFile::copy(QStringLiteral(HALVERN_SOURCE_DIR "/Resources/symbols/person.circle.fill.svg"),
                bundle.path() + QStringLiteral("/Resources/symbols/person.circle.fill.svg"));
    // Set before any window is built, so that symbol lookups go to the temporary bundle.
    platform::test_seams::setMainBundlePath(bundle.path());
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);

    // Lives until main returns, because the avatar address below points at it. If it cannot start,
    // the program ends with 1 before drawing anything.
    standin::VexoService service;
    if (!service.start())
        return 1;
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(qint64(1001));
    user->setUserName(QStringLiteral("演示用户"));
    user->setVipLevelName(QStringLiteral("超级会员"));
    user->setAvatarURL(service.baseUrl(QStringLiteral("thumb")).toString() + QStringLiteral("/face/1001.png"));
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);

    bool ok = true;
    {
        QWidget anchor;
        anchor.resize(60, 60);
        anchor.show();
        AFUserInfoPopoverController popover;
        // Taken without running the event loop, so no avatar reply can be handled yet and the
        // placeholder is what gets drawn.
        ok &= save(popover.view(), folder, QStringLiteral("01-popover-placeholder"), false);
        popover.showRelativeToView(&anchor);
        auto *avatar = popover.view()->findChild<platform::ui::ImageView *>(QStringLiteral("avatarImageView"));
        // The placeholder pixels are remembered so that the wait below can end as soon as the view
        // shows a different image.
        const QImage placeholder = avatar->image().toImage();
        tests::spinUntil([&] { return avatar->image().toImage() != placeholder; });
        ok &= save(popover.view(), folder, QStringLiteral("02-popover-avatar"));
        // The avatar enlarged four times, to see its circle and border.
        const QString zoomed = folder + QStringLiteral("/02b-avatar-zoomed.png");
        // Four times a 60 by 60 view gives 240 by 240.
        ok &= avatar->grab().toImage().scaled(240, 240).save(zoomed);
    }
    {
        AFSecurityVerifyWindowController::Hooks hooks;
        // Drops the callbacks it is given, so no delayed step can change the window between two
        // pictures.
        hooks.scheduler = [](std::chrono::milliseconds, std::function<void()>) {};
        // The three pictures depend on this order: untouched, then confirmed with nothing typed to
        // bring up the error line, then with a key typed. The hook captures ok by reference, so a
        // failed write here still reaches the exit status.
        hooks.didShow = [&](AFSecurityVerifyWindowController &c) {
            QWidget *window = c.window();
            ok &= save(window, folder, QStringLiteral("03-key-empty"));
            c.confirmButtonClicked();
            ok &= save(window, folder, QStringLiteral("04-key-error"));
            // Sends key events instead of setting the text, so the field goes through its normal
            // input handling.
            QTest::keyClicks(window->findChild<QLineEdit *>(QStringLiteral("passwordField")), QStringLiteral("abc123"));
            ok &= save(window, folder, QStringLiteral("05-key-typed"));
            // Closes the window by its cancel path; the completion passed below ignores the
            // result.
            c.cancelButtonClicked();
        };
        AFSecurityVerifyWindowController::showVerifyWindowWithCompletion([](bool, const QString &) {}, hooks);
    }
    return ok ? 0 : 1;
}
