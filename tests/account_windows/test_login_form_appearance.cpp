// The login window's look: alternative form builders, focus effects, icons, theme changes and
// the size change.
#include "account/windows/AFTextButton.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/ui/frame.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"
#include "ui/AFUITheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>

using namespace logintest;
using platform::ui::frame;
using platform::ui::Layer;
using platform::ui::Rect;

using LoginFormBuilders = LoginWindowFixture;
using LoginFormAppearance = LoginWindowFixture;

TEST_F(LoginFormBuilders, TheAlternativeBuildersCentreTheirControlsInTheFormSide)
{
    auto login = makeWindow();
    ASSERT_EQ(platform::ui::bounds(login->rightContentView()).width, 550);
    login->setupQRCodeLoginContainer();
    login->setupAccountLoginContainer();
    login->setupSMSLoginContainer();
    login->setupLoginButton();
    login->setupErrorLabel();
    login->setupBottomElements();

    EXPECT_EQ(frame(login->qrCodeImageView()->parentWidget()), Rect(135, 180, 280, 300));
    EXPECT_EQ(frame(login->qrCodeImageView()), Rect(70, 70, 140, 140));
    EXPECT_EQ(frame(login->accountInputContainer()->parentWidget()), Rect(135, 180, 280, 300));
    EXPECT_TRUE(login->accountInputContainer()->parentWidget()->isHidden());
    EXPECT_EQ(frame(login->smsCodeInputContainer()), Rect(0, 60, 280, 44));
    EXPECT_EQ(frame(login->getSMSButton()), Rect(170, 7, 100, 30));
    EXPECT_EQ(frame(login->loginButton()), Rect(135, 130, 280, 44));
    EXPECT_EQ(login->loginButton()->objectName(), QStringLiteral("2000"));
    EXPECT_EQ(frame(login->errorLabel()), Rect(135, 110, 280, 20));
    EXPECT_EQ(frame(login->rememberCheckbox()), Rect(175, 50, 100, 20));
    EXPECT_EQ(frame(login->autoLoginCheckbox()), Rect(285, 50, 100, 20));
    EXPECT_EQ(login->phoneField()->placeholderText(), QStringLiteral("手机号"));

    // The automatic-login box built here has no action.
    login->autoLoginCheckbox()->click();
    EXPECT_FALSE(login->rememberCheckbox()->isChecked());
}

TEST_F(LoginFormBuilders, AModeTransitionFadesTheShownContainerAndBringsInTheTarget)
{
    auto login = makeWindow();
    QWidget *qr = login->formChildWithIdentifier(QStringLiteral("1000"));
    QWidget *sms = login->formChildWithIdentifier(QStringLiteral("1002"));
    ASSERT_TRUE(qr && sms);
    ASSERT_TRUE(sms->isHidden());
    login->performModeTransitionAnimation(0, 2);
    EXPECT_TRUE(tests::spinUntil([&] { return !sms->isHidden() && Layer::of(sms)->opacity() == 1.0; }));
    EXPECT_FALSE(qr->isHidden()) << "the faded container stays unhidden";
    EXPECT_EQ(Layer::of(qr)->opacity(), 0.0);
    EXPECT_EQ(Layer::of(sms)->translation(), QPointF(0, 0));
}

TEST_F(LoginFormAppearance, FocusedFieldsGetTheBlueBorderAndKeepTheirFillAfterwards)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::focusWidget() == login->phoneField(); }));
    Layer *layer = Layer::of(login->phoneField());
    EXPECT_TRUE(tests::spinUntil([&] { return layer->borderWidth() == 2.5 && layer->shadowOpacity() == 0.2; }));
    EXPECT_EQ(layer->borderColor(), AFUITheme::primaryColor());
    EXPECT_EQ(layer->shadowRadius(), 12);
    login->smsCodeField()->setFocus();
    EXPECT_TRUE(tests::spinUntil([&] { return layer->borderWidth() == 1.0 && layer->shadowOpacity() == 0.0; }));
    EXPECT_EQ(layer->borderColor(), AFUITheme::borderLight());
    EXPECT_EQ(layer->backgroundColor(), AFUITheme::backgroundCard());
}

TEST_F(LoginFormAppearance, IconsComeFromSVGThenPNGThenNamedImages)
{
    auto login = makeWindow();
    const QString resources = platform::Bundle::mainBundle().resourcesPath();
    auto writePNG = [](const QString &path, const QColor &color) {
        QDir().mkpath(QFileInfo(path).path());
        QImage image(QSize(8, 8), QImage::Format_ARGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path));
    };
    EXPECT_TRUE(login->loadSVGIcon(QStringLiteral("hide.svg"), QSizeF(16, 16)).isNull()) << "nothing anywhere";

    writePNG(resources + QStringLiteral("/hide.png"), Qt::green); // the named image
    QPixmap icon = login->loadSVGIcon(QStringLiteral("hide.svg"), QSizeF(16, 16));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.toImage().pixelColor(4, 4), QColor(Qt::green));

    writePNG(resources + QStringLiteral("/images/png/login/hide.png"), Qt::red);
    icon = login->loadSVGIcon(QStringLiteral("hide.svg"), QSizeF(16, 16));
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(icon.toImage().pixelColor(4, 4), QColor(Qt::red));

    // An SVG that cannot be read ends the SVG search; the PNG follows.
    QDir().mkpath(resources + QStringLiteral("/images/login"));
    QFile broken(resources + QStringLiteral("/images/login/hide.svg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an svg");
    broken.close();
    EXPECT_TRUE(login->loadSVGIconOnly(QStringLiteral("hide"), QSizeF(16, 16)).isNull());
    EXPECT_EQ(login->loadSVGIcon(QStringLiteral("hide.svg"), QSizeF(16, 16)).toImage().pixelColor(4, 4), QColor(Qt::red));

    // A readable SVG wins.
    QFile svg(resources + QStringLiteral("/images/login/hide.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#0000ff"/></svg>)");
    svg.close();
    icon = login->loadSVGIcon(QStringLiteral("hide.svg"), QSizeF(16, 16));
    EXPECT_EQ(icon.toImage().pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::blue));
    EXPECT_TRUE(login->loadPNGIcon(QString()).isNull());
}

TEST_F(LoginFormAppearance, AThemeChangeRepaintsTheWindowTheCardAndTheFormSideOnly)
{
    auto login = makeWindow();
    Layer::of(login->rightContentView())->setBackgroundColor(Qt::red);
    Layer::of(login->mainContentView())->setBackgroundColor(Qt::red);
    Layer *field = Layer::of(login->phoneField());
    const QColor fieldFill = field->backgroundColor();
    platform::NotificationCenter::defaultCenter().post(AFThemeDidChangeNotification);
    EXPECT_TRUE(tests::spinUntil(
        [&] { return Layer::of(login->rightContentView())->backgroundColor() == AFUITheme::backgroundTertiary(); }));
    EXPECT_EQ(Layer::of(login->mainContentView())->backgroundColor(), AFUITheme::backgroundCard());
    EXPECT_EQ(login->window()->palette().color(QPalette::Window), AFUITheme::backgroundPrimary());
    EXPECT_EQ(field->backgroundColor(), fieldFill);
}

TEST_F(LoginFormAppearance, AProgramResizeRecentresTheTopTabGroupAndTheCard)
{
    auto login = makeWindow();
    platform::ui::setFrameSize(login->window(), 1200, 700);
    EXPECT_TRUE(tests::spinUntil([&] { return frame(login->tabButtonContainer()).x == (1200 - 300 - 210) / 2.0 + 300; }));
    EXPECT_EQ(frame(login->mainContentView()).width, 1050);
    // The form's controls keep their place relative to the form side's centre.
    const Rect form = frame(login->rightContentView());
    const Rect box = frame(login->autoLoginCheckbox());
    EXPECT_NEAR(box.midX() - form.width / 2, 275 - 275, 1.0);
}
