// Where the login window and the calling-code picker draw their controls, and in which colours:
// one row per control, frames read back from the widgets' real geometry (origin at the bottom left
// of the parent, within a point) and colours from what they paint with.
#include "account/windows/AFCountryCodeWindowController.h"
#include "account/windows/AFTextButton.h"
#include "platform/ui/colors.h"
#include "platform/ui/frame.h"
#include "platform/ui/image.h"
#include "platform/ui/layer.h"
#include "tests/account_windows/login_window_fixture.h"
#include "tests/support/main_loop.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

#include <cmath>
#include <functional>

using logintest::LoginWindowFixture;
using logintest::OfflineLoginWindowFixture;
using platform::ui::Rect;

namespace {

const QColor kLinkBlue = QColor::fromRgbF(0, 0.47f, 1.0f, 1.0f);

// The frame a widget is drawn at, in its parent's coordinates with the origin at the bottom left.
Rect drawnFrame(const QWidget *widget)
{
    return platform::ui::fromQtGeometry(widget->geometry(), widget->parentWidget()->height());
}

::testing::AssertionResult withinAPoint(const Rect &actual, const Rect &expected)
{
    const double worst = std::max({std::abs(actual.x - expected.x), std::abs(actual.y - expected.y),
                                   std::abs(actual.width - expected.width), std::abs(actual.height - expected.height)});
    if (worst <= 1.0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "drawn at (" << actual.x << ", " << actual.y << ", " << actual.width << ", "
                                         << actual.height << "), expected (" << expected.x << ", " << expected.y << ", "
                                         << expected.width << ", " << expected.height << ")";
}

bool sameColor(const QColor &a, const QColor &b)
{
    return a.isValid() && b.isValid() && std::abs(a.redF() - b.redF()) < 0.01 && std::abs(a.greenF() - b.greenF()) < 0.01
           && std::abs(a.blueF() - b.blueF()) < 0.01 && std::abs(a.alphaF() - b.alphaF()) < 0.01;
}

struct FrameRow {
    const char *control;
    const QWidget *widget;
    const QWidget *expectedParent;
    Rect expected;
};

void checkFrames(const std::vector<FrameRow> &rows)
{
    for (const FrameRow &row : rows) {
        SCOPED_TRACE(row.control);
        ASSERT_NE(row.widget, nullptr);
        EXPECT_EQ(row.widget->parentWidget(), row.expectedParent);
        EXPECT_TRUE(withinAPoint(drawnFrame(row.widget), row.expected));
    }
}

// The rows of `image` that hold pixels for which `ink` is true, in the image's coordinates.
std::pair<int, int> inkRows(const QImage &image, const std::function<bool(QRgb)> &ink)
{
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ink(image.pixel(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

} // namespace

using LoginWindowLayout = LoginWindowFixture;

// At the default size nothing of the card covers anything else: the error line stays clear of
// the automatic-login box, and the slogan wraps within the part of the branding side that shows.
TEST_F(LoginWindowLayout, NothingOnTheCardCoversOrCutsAnything)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    login->phoneField()->setText(QStringLiteral("13800000000"));
    login->performLogin(); // the agreement is not ticked: the error line shows
    tests::spinFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(login->errorLabel()->isVisible());
    const QWidget *controls[] = {login->errorLabel(), login->autoLoginCheckbox(), login->agreementRow(), login->loginButton()};
    for (const QWidget *a : controls)
        for (const QWidget *b : controls)
            if (a != b && a->isVisible() && b->isVisible()) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry())) << a->objectName().toStdString() << " covers "
                                                                     << b->objectName().toStdString();
            }

    QLabel *slogan = nullptr;
    for (QLabel *label : login->leftDecorationView()->findChildren<QLabel *>())
        if (label->text() == QStringLiteral("安全存储，多重加固，严守隐私不外泄"))
            slogan = label;
    ASSERT_TRUE(slogan);
    const QRect sloganInCard(slogan->mapTo(login->mainContentView(), QPoint(0, 0)), slogan->size());
    EXPECT_LE(sloganInCard.right(), login->rightContentView()->geometry().left()) << "under the form side";
    // Wrapped, not cut: the text's lines fit the label.
    const QRect needed = QFontMetrics(slogan->font()).boundingRect(QRect(0, 0, slogan->width(), 1000),
                                                                  Qt::AlignCenter | Qt::TextWordWrap, slogan->text());
    EXPECT_LE(needed.width(), slogan->width());
    EXPECT_LE(needed.height(), slogan->height() + 1);
}

TEST_F(LoginWindowLayout, ControlsSitAtTheirFrames)
{
    auto login = makeWindow();
    QWidget *content = login->contentView();
    QWidget *card = login->mainContentView();
    QWidget *form = login->rightContentView();
    QWidget *qr = login->formChildWithIdentifier(QStringLiteral("1000"));
    QWidget *account = login->formChildWithIdentifier(QStringLiteral("1001"));
    QWidget *sms = login->formChildWithIdentifier(QStringLiteral("1002"));
    ASSERT_TRUE(content && card && form && qr && account && sms);
    QWidget *qrCard = qr->findChild<QWidget *>(QStringLiteral("qrCodeCard"), Qt::FindDirectChildrenOnly);
    QLabel *smsHint = nullptr;
    for (QLabel *label : sms->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (label->text() == QStringLiteral("验证即登录，未注册将自动创建Vexo账号"))
            smsHint = label;
    QWidget *tabSwitcherQR = content->findChild<QWidget *>(QStringLiteral("qrCodeTabButton"), Qt::FindDirectChildrenOnly);
    QWidget *tabSwitcherSMS = content->findChild<QWidget *>(QStringLiteral("smsTabButton"), Qt::FindDirectChildrenOnly);

    // The agreement row is as wide as its sentence in 12 pt plus 68, centred on the form side.
    const double sentence = QFontMetricsF(platform::ui::systemFont(12))
                                .horizontalAdvance(QStringLiteral("登录即代表你已阅读并同意《Halvern用户服务协议》和《Halvern隐私政策》"));
    const double rowWidth = std::min(sentence + 68, 550.0 - 40);

    checkFrames({
        {"card", card, content, Rect(75, 80, 850, 480)},
        {"branding side", login->leftDecorationView(), card, Rect(0, 0, 425, 480)},
        {"form side", form, card, Rect(300, 0, 550, 640)},
        {"QR container", qr, form, Rect(125, 100, 300, 340)},
        {"QR card", qrCard, qr, Rect(50, 80, 200, 200)},
        {"QR picture", login->qrCodeImageView(), qrCard, Rect(20, 20, 160, 160)},
        {"account container", account, form, Rect(125, 100, 300, 340)},
        {"account box", login->accountInputContainer(), account, Rect(0, 260, 300, 44)},
        {"account calling code", login->accountCountryCodeLabel(), login->accountInputContainer(), Rect(12, 15, 50, 18)},
        {"account field", login->accountField(), login->accountInputContainer(), Rect(90, 12, 198, 20)},
        {"password box", login->passwordInputContainer(), account, Rect(0, 200, 300, 44)},
        {"password field", login->passwordField(), login->passwordInputContainer(), Rect(12, 12, 276, 20)},
        {"SMS container", sms, form, Rect(125, 100, 300, 340)},
        {"phone box", login->phoneInputContainer(), sms, Rect(0, 260, 300, 44)},
        {"phone calling code", login->phoneCountryCodeLabel(), login->phoneInputContainer(), Rect(12, 12, 50, 20)},
        {"phone field", login->phoneField(), login->phoneInputContainer(), Rect(90, 12, 198, 20)},
        {"code box", login->smsCodeInputContainer(), sms, Rect(0, 200, 300, 44)},
        {"code field", login->smsCodeField(), login->smsCodeInputContainer(), Rect(12, 12, 180, 20)},
        {"get-code button", login->getSMSButton(), login->smsCodeInputContainer(), Rect(200, 7, 90, 30)},
        {"SMS hint", smsHint, sms, Rect(0, 120, 300, 20)},
        {"login button", login->loginButton(), form, Rect(125, 140, 300, 44)},
        {"error line", login->errorLabel(), form, Rect(125, 60, 300, 20)},
        {"remember box", login->rememberCheckbox(), form, Rect(125, 190, 100, 24)},
        {"forgot-password link", login->forgetPasswordButton(), form, Rect(320, 190, 80, 24)},
        {"automatic-login box", login->autoLoginCheckbox(), form, Rect(225, 35, 100, 24)},
        {"agreement row", login->agreementRow(), form, Rect((550 - rowWidth) / 2, 80, rowWidth, 35)},
        {"agreement box", login->agreementCheckbox(), login->agreementRow(), Rect(20, 9, 20, 20)},
        {"agreement text", login->agreementTextView(), login->agreementRow(), Rect(48, 8, rowWidth - 68, 20)},
        {"top tab bar", login->tabBarContainer(), card, Rect(0, 560, 850, 80)},
        {"top tab group", login->tabButtonContainer(), login->tabBarContainer(), Rect(470, 25, 210, 40)},
        {"tab indicator", login->tabIndicator(), login->tabButtonContainer(), Rect(20, 5, 50, 3)},
        {"QR tab", tabSwitcherQR, content, Rect(410, 580, 100, 40)},
        {"SMS tab", tabSwitcherSMS, content, Rect(530, 580, 100, 40)},
    });

    // Colours: the link blue of the two link-like buttons, system red of the error line, the
    // agreement row's white box with its border, the links in the system blue.
    EXPECT_TRUE(sameColor(login->getSMSButton()->titleColor(), kLinkBlue));
    EXPECT_TRUE(sameColor(login->forgetPasswordButton()->titleColor(), kLinkBlue));
    EXPECT_TRUE(sameColor(login->errorLabel()->palette().color(QPalette::WindowText), platform::ui::systemRedColor()));
    platform::ui::Layer *row = platform::ui::Layer::of(login->agreementRow());
    EXPECT_TRUE(sameColor(row->backgroundColor(), Qt::white));
    EXPECT_TRUE(sameColor(row->borderColor(), platform::ui::colorWithWhite(0.9)));
    EXPECT_EQ(row->borderWidth(), 1);
    EXPECT_EQ(row->cornerRadius(), 6);
    EXPECT_TRUE(login->agreementTextView()->text().contains(QStringLiteral("color:%1").arg(platform::ui::systemBlueColor().name())));
    EXPECT_TRUE(sameColor(platform::ui::Layer::of(login->tabIndicator())->backgroundColor(), platform::ui::systemBlueColor()));
}

TEST_F(LoginWindowLayout, TheWindowHasAFixedSizeAndMovesByItsBackground)
{
    auto login = makeWindow();
    QWidget *window = login->window();
    EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "the user cannot resize it";
    EXPECT_EQ(window->size(), QSize(1000, 640));

    // A drag that starts on the branding side (background, no control there) moves the window;
    // a press on a control is the control's. The events go where the pointer is, as the window
    // system delivers them, and travel up through the views that do not take them.
    const auto drag = [&](QWidget *target, QPoint local) {
        const QPoint global = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(target, &press);
        QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(target, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global + QPoint(30, 20), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(target, &release);
    };
    QWidget *branding = login->leftDecorationView();
    const QPoint onBackground(20, branding->height() - 20);
    ASSERT_EQ(branding->childAt(onBackground), nullptr);
    const QPoint before = window->pos();
    drag(branding, onBackground);
    EXPECT_EQ(window->pos(), before + QPoint(30, 20));

    login->switchToSMSLogin();
    const QPoint moved = window->pos();
    drag(login->phoneField(), login->phoneField()->rect().center());
    EXPECT_EQ(window->pos(), moved);
    // The calling code is a control too, though a label: a press on it is its click.
    drag(login->phoneCountryCodeLabel(), login->phoneCountryCodeLabel()->rect().center());
    EXPECT_EQ(window->pos(), moved);
}

// The error line shows the message as text with its line spacing, drawn from the top of its
// frame and clear of the automatic-login box below.
TEST_F(LoginWindowLayout, TheErrorLineSpacesItsLinesAndStaysClearOfTheAutomaticLoginBox)
{
    auto login = makeWindow();
    login->switchToSMSLogin();
    const QString message = QStringLiteral("<b>未能连接到服务器。</b>");
    login->showError(message);
    EXPECT_EQ(login->errorMessage(), message);

    QTextDocument document;
    document.setHtml(login->errorLabel()->text());
    EXPECT_EQ(document.toPlainText(), message) << "markup in a message is shown as it stands";
    const QTextBlockFormat format = document.firstBlock().blockFormat();
    EXPECT_EQ(format.lineHeightType(), int(QTextBlockFormat::LineDistanceHeight));
    EXPECT_EQ(format.lineHeight(), 2.0);

    // Red ink of the message against the box's ink, both in the form side's coordinates.
    QWidget *form = login->rightContentView();
    const QImage line = login->errorLabel()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const auto red = inkRows(line, [](QRgb p) { return qAlpha(p) > 128 && qRed(p) > 150 && qGreen(p) < 110 && qBlue(p) < 110; });
    ASSERT_GE(red.first, 0) << "the message is drawn";
    const QImage box = login->autoLoginCheckbox()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb boxBackground = box.pixel(0, 0);
    const auto boxInk = inkRows(box, [&](QRgb p) {
        return std::abs(qRed(p) - qRed(boxBackground)) + std::abs(qGreen(p) - qGreen(boxBackground))
                   + std::abs(qBlue(p) - qBlue(boxBackground)) > 90;
    });
    ASSERT_GE(boxInk.first, 0);
    const int redBottom = login->errorLabel()->mapTo(form, QPoint(0, red.second)).y();
    const int boxTop = login->autoLoginCheckbox()->mapTo(form, QPoint(0, boxInk.first)).y();
    EXPECT_LT(redBottom, boxTop);
}

using CountryCodePickerLayout = OfflineLoginWindowFixture;

TEST_F(CountryCodePickerLayout, ControlsSitAtTheirFrames)
{
    AFCountryCodeWindowController picker;
    QWidget *window = picker.window();
    window->show();
    EXPECT_EQ(window->size(), QSize(400, 500));
    checkFrames({
        {"search field", picker.searchField(), window, Rect(20, 440, 360, 30)},
        {"table", picker.tableView(), window, Rect(20, 60, 360, 370)},
        {"cancel button", picker.cancelButton(), window, Rect(210, 15, 80, 30)},
        {"confirm button", picker.confirmButton(), window, Rect(300, 15, 80, 30)},
    });
    EXPECT_TRUE(sameColor(platform::ui::Layer::of(picker.confirmButton())->backgroundColor(), kLinkBlue));
    EXPECT_EQ(platform::ui::Layer::of(picker.confirmButton())->cornerRadius(), 6);
    EXPECT_TRUE(sameColor(picker.confirmButton()->titleColor(), Qt::white));
    EXPECT_EQ(picker.tableView()->verticalHeader()->defaultSectionSize(), 36);
    EXPECT_EQ(picker.tableView()->columnWidth(0), 240);
    EXPECT_EQ(picker.tableView()->columnWidth(1), 80);
}
