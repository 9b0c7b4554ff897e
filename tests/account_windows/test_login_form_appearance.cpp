// The login window's look: alternative form builders, focus effects, icons, theme changes and
// the size change.
#include "account/windows/AFTextButton.h"
#include "platform/notification_center.h"
#include "platform/standard_paths.h"
#include "platform/ui/colors.h"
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

// Compares the login window's geometry, colours and layer values with exact numbers, using a new
// window in each test. Many changes are animated or arrive through the event loop, so a test
// triggers one, spins until the final values are reached and then reads the properties that go
// with them. The builder tests call form and style methods directly; the appearance tests go
// through focus, icon files, a theme notification and a resize.
TEST_F(LoginFormBuilders, TheAlternativeBuildersCentreTheirControlsInTheFormSide)
{
    auto login = makeWindow();
    // The positions below are worked out from this width: a container 280 wide is centred at (550
    // - 280) / 2 = 135.
    ASSERT_EQ(platform::ui::bounds(login->rightContentView()).width, 550);
    login->setupQRCodeLoginContainer();
    login->setupAccountLoginContainer();
    login->setupSMSLoginContainer();
    login->setupLoginButton();
    login->setupErrorLabel();
    login->setupBottomElements();

    EXPECT_EQ(frame(login->qrCodeImageView()->parentWidget()), Rect(135, 180, 280, 300));
    // Relative to its container: (280 - 140) / 2 = 70.
    EXPECT_EQ(frame(login->qrCodeImageView()), Rect(70, 70, 140, 140));
    EXPECT_EQ(frame(login->accountInputContainer()->parentWidget()), Rect(135, 180, 280, 300));
    EXPECT_TRUE(login->accountInputContainer()->parentWidget()->isHidden());
    EXPECT_EQ(frame(login->smsCodeInputContainer()), Rect(0, 60, 280, 44));
    // The button ends 10 before the right edge of the 280-wide box, 280 - 100 - 10 = 170, and is
    // centred in its height of 44: (44 - 30) / 2 = 7.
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
    // A container's identifier is 1000 plus its mode, so the transition from 0 to 2 below goes
    // from 1000 to 1002.
    QWidget *qr = login->formChildWithIdentifier(QStringLiteral("1000"));
    QWidget *sms = login->formChildWithIdentifier(QStringLiteral("1002"));
    ASSERT_TRUE(qr && sms);
    ASSERT_TRUE(sms->isHidden());
    login->performModeTransitionAnimation(0, 2);
    // The target is unhidden and faded in by a later step, so both conditions are waited for;
    // opacity alone could already be 1 while it is still hidden.
    EXPECT_TRUE(tests::spinUntil([&] { return !sms->isHidden() && Layer::of(sms)->opacity() == 1.0; }));
    EXPECT_FALSE(qr->isHidden()) << "the faded container stays unhidden";
    EXPECT_EQ(Layer::of(qr)->opacity(), 0.0);
    EXPECT_EQ(Layer::of(sms)->translation(), QPointF(0, 0));
}

TEST_F(LoginFormBuilders, ATransitionToAModeWithoutAContainerFadesTheShownOneAndShowsNothing)
{
    auto login = makeWindow();
    QWidget *qr = login->formChildWithIdentifier(QStringLiteral("1000"));
    QWidget *account = login->formChildWithIdentifier(QStringLiteral("1001"));
    QWidget *sms = login->formChildWithIdentifier(QStringLiteral("1002"));
    ASSERT_TRUE(qr && account && sms);
    ASSERT_FALSE(qr->isHidden());
    // Mode 5 would need a container 1005, which does not exist; the first half of the transition
    // must still run.
    login->performModeTransitionAnimation(0, 5);
    ASSERT_TRUE(tests::spinUntil([&] { return Layer::of(qr)->opacity() == 0.0; }));
    // The outgoing container stays shifted by 20 after it has faded, while an incoming one ends at
    // no shift.
    EXPECT_EQ(Layer::of(qr)->translation(), QPointF(0, -20));
    // Past the second step's delay nothing else has come in.
    tests::spinFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(account->isHidden());
    EXPECT_TRUE(sms->isHidden());
    // The lookup must not create a container for the unknown mode either.
    for (const QString &identifier : {QStringLiteral("1005"), QStringLiteral("1003")})
        EXPECT_EQ(login->formChildWithIdentifier(identifier), nullptr);
}

TEST_F(LoginFormBuilders, TheSecondTabStyleForEachStateWithAndWithoutAnimation)
{
    auto login = makeWindow();
    struct Row {
        const char *what;
        bool selected;
        bool animated;
    };
    const Row rows[] = {
        {"selected", true, false}, {"unselected", false, false}, {"selected, animated", true, true}, {"unselected, animated", false, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        AFTextButton button(QStringLiteral("短信登录"));
        Layer *layer = Layer::of(&button);
        // Start from the other state so that every property has to change.
        login->updateModernTabButton(&button, !row.selected, false);
        login->updateModernTabButton(&button, row.selected, row.animated);
        const QColor fill = row.selected ? AFUITheme::primaryColor() : QColor(Qt::transparent);
        const qreal shadow = row.selected ? 0.15 : 0.0;
        // Animated rows get here over time and the others at once, so one wait serves both. The
        // exact comparison requires an animation to end on the target value itself.
        ASSERT_TRUE(tests::spinUntil([&] { return layer->backgroundColor() == fill && layer->shadowOpacity() == shadow; }));
        EXPECT_EQ(layer->cornerRadius(), 4);
        EXPECT_EQ(button.titleColor(), row.selected ? QColor(Qt::white) : AFUITheme::textSecondary());
        EXPECT_EQ(button.text(), QStringLiteral("短信登录"));
        EXPECT_EQ(button.font(), AFUITheme::fontForTextStyle(7));
        // Together with the line above this ties text style 7 to the 13-point system font, so a
        // change to either shows up.
        EXPECT_EQ(button.font(), platform::ui::systemFont(13));
        // With a shadow opacity of 0 the remaining shadow values have no visible effect, so they
        // are left unchecked for the unselected state.
        if (row.selected) {
            EXPECT_EQ(layer->shadowColor(), AFUITheme::primaryColor());
            EXPECT_EQ(layer->shadowOffset(), QSizeF(0, 2));
            EXPECT_EQ(layer->shadowRadius(), 4);
        }
    }
}

TEST_F(LoginFormBuilders, TheSecondTextFieldStyle)
{
    auto login = makeWindow();
    // The null string checks that a field without a placeholder still gets the full style.
    for (const QString &placeholder : {QStringLiteral("手机号"), QString()}) {
        SCOPED_TRACE(placeholder.toStdString());
        // The caller owns the returned field, which has no parent here to delete it.
        std::unique_ptr<QLineEdit> field(login->createModernTextFieldWithPlaceholder(placeholder));
        Layer *layer = Layer::of(field.get());
        EXPECT_EQ(layer->cornerRadius(), AFUITheme::borderRadiusForSize(8));
        EXPECT_EQ(layer->backgroundColor(), AFUITheme::backgroundCard());
        EXPECT_EQ(layer->borderWidth(), 1.5);
        QColor border = AFUITheme::borderLight();
        // QColor stores alpha as an integer, so the expected colour goes through the same rounding
        // instead of being compared with 0.6 itself.
        border.setAlphaF(0.6f);
        EXPECT_EQ(layer->borderColor(), border);
        EXPECT_EQ(field->font(), platform::ui::systemFont(14));
        EXPECT_EQ(field->palette().color(QPalette::Text), AFUITheme::textPrimary());
        QColor placeholderColor = AFUITheme::textSecondary();
        placeholderColor.setAlphaF(0.7f);
        EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), placeholderColor);
        EXPECT_EQ(field->placeholderText(), placeholder);
    }
}

TEST_F(LoginFormAppearance, FocusedFieldsGetTheBlueBorderAndKeepTheirFillAfterwards)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    // The switch may give the field its focus only after the event loop has run, and the border
    // follows the focus.
    ASSERT_TRUE(tests::spinUntil([&] { return QApplication::focusWidget() == login->phoneField(); }));
    Layer *layer = Layer::of(login->phoneField());
    EXPECT_TRUE(tests::spinUntil([&] { return layer->borderWidth() == 2.5 && layer->shadowOpacity() == 0.2; }));
    EXPECT_EQ(layer->borderColor(), AFUITheme::primaryColor());
    EXPECT_EQ(layer->shadowRadius(), 12);
    // Moving the focus to another field is what takes the effect off the first one.
    login->smsCodeField()->setFocus();
    EXPECT_TRUE(tests::spinUntil([&] { return layer->borderWidth() == 1.0 && layer->shadowOpacity() == 0.0; }));
    EXPECT_EQ(layer->borderColor(), AFUITheme::borderLight());
    EXPECT_EQ(layer->backgroundColor(), AFUITheme::backgroundCard());
}

// The sources are added from the lowest priority to the highest, so each new file has to win over
// those already there: the named image, then the PNG folder, then the SVG. A separate colour for
// each shows which one was loaded.
TEST_F(LoginFormAppearance, IconsComeFromSVGThenPNGThenNamedImages)
{
    auto login = makeWindow();
    const QString resources = platform::Bundle::mainBundle().resourcesPath();
    // ASSERT_TRUE returns from the function it stands in, so the lambda must return void, and a
    // failed save ends only the lambda.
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
    // The file is 8 by 8, so the icon was scaled to the requested size. The device-independent
    // size is compared because the pixel size depends on the screen's scale.
    EXPECT_EQ(icon.deviceIndependentSize(), QSizeF(16, 16));
    EXPECT_EQ(icon.toImage().pixelColor(4, 4), QColor(Qt::red));

    // An SVG that cannot be read ends the SVG search; the PNG follows.
    QDir().mkpath(resources + QStringLiteral("/images/login"));
    QFile broken(resources + QStringLiteral("/images/login/hide.svg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an svg");
    broken.close();
    // This call takes the name without its extension and has no fallback, so the unreadable file
    // gives a null pixmap.
    EXPECT_TRUE(login->loadSVGIconOnly(QStringLiteral("hide"), QSizeF(16, 16)).isNull());
    EXPECT_EQ(login->loadSVGIcon(QStringLiteral("hide.svg"), QSizeF(16, 16)).toImage().pixelColor(4, 4), QColor(Qt::red));

    // A readable SVG wins.
    QFile svg(resources + QStringLiteral("/images/login/hide.svg"));
    // Truncating replaces the broken content under the same path, so this also shows that the
    // failed read was not remembered.
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly | QIODevice::Truncate));
    svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16" fill="#0000ff"/></svg>)");
    svg.close();
    icon = login->loadSVGIcon(QStringLiteral("hide.svg"), QSizeF(16, 16));
    // The centre is taken from the real pixel size, which can be larger than 16 on a scaled
    // screen.
    EXPECT_EQ(icon.toImage().pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::blue));
    EXPECT_TRUE(login->loadPNGIcon(QString()).isNull());
}

TEST_F(LoginFormAppearance, AThemeChangeRepaintsTheWindowTheCardAndTheFormSideOnly)
{
    auto login = makeWindow();
    // Red is set beforehand so that the expected colours can only come from the theme change, not
    // from the window's construction.
    Layer::of(login->rightContentView())->setBackgroundColor(Qt::red);
    Layer::of(login->mainContentView())->setBackgroundColor(Qt::red);
    Layer *field = Layer::of(login->phoneField());
    const QColor fieldFill = field->backgroundColor();
    platform::NotificationCenter::defaultCenter().post(AFThemeDidChangeNotification);
    EXPECT_TRUE(tests::spinUntil(
        [&] { return Layer::of(login->rightContentView())->backgroundColor() == AFUITheme::backgroundTertiary(); }));
    EXPECT_EQ(Layer::of(login->mainContentView())->backgroundColor(), AFUITheme::backgroundCard());
    EXPECT_EQ(login->window()->palette().color(QPalette::Window), AFUITheme::backgroundPrimary());
    // Input fields are left out of the repaint and keep the fill they had before.
    EXPECT_EQ(field->backgroundColor(), fieldFill);
}

TEST_F(LoginFormAppearance, AProgramResizeRecentresTheTopTabGroupAndTheCard)
{
    auto login = makeWindow();
    platform::ui::setFrameSize(login->window(), 1200, 700);
    // The group is 210 wide and centred in the space to the right of the first 300: (1200 - 300 -
    // 210) / 2 + 300 = 645.
    EXPECT_TRUE(tests::spinUntil([&] { return frame(login->tabButtonContainer()).x == (1200 - 300 - 210) / 2.0 + 300; }));
    // The card is 150 narrower than the window: 1200 - 150 = 1050.
    EXPECT_EQ(frame(login->mainContentView()).width, 1050);
    // The form's controls keep their place relative to the form side's centre.
    const Rect form = frame(login->rightContentView());
    const Rect box = frame(login->autoLoginCheckbox());
    // At the original width of 550 the box's centre and the form side's centre are both at 275, an
    // offset of 0. The offset must stay 0 at the new width, give or take 1 for rounding.
    EXPECT_NEAR(box.midX() - form.width / 2, 275 - 275, 1.0);
}
