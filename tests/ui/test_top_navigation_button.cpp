/*
 * Checks a navigation button made of an icon and a title, together with two hidden child views
 * that callers may use in its place: a title or an image set on a child moves to the button, which
 * then chooses where its image stands. Icons come from the current bundle, so the fixture builds a
 * bundle folder and keeps it in force while a test runs. Other tests follow the icon lookup step
 * by step, the look of the layer in hover and selection, and a click from the press to the action
 * with its log lines.
 */
#include "ui/AFTopNavigationButton.h"

#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "platform/ui/symbol_images.h"
#include "tests/ui/ui_test_support.h"

#include <QEnterEvent>
#include <gtest/gtest.h>

using namespace platform::ui;
using uitest::BundleScope;
using uitest::Content;
using uitest::Pointer;

namespace {

// A message handler is a plain function and cannot capture, so it shares this list with the tests.
// A test must clear it before it counts lines.
QStringList &messages()
{
    static QStringList list;
    return list;
}

// Marks warnings with W and all other kinds, errors included, with I. The lines are kept here and
// not passed on, so Qt's own handler prints nothing while this one is installed.
void capture(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    messages() << (type == QtWarningMsg ? QStringLiteral("W ") : QStringLiteral("I ")) + message;
}

// Puts a bundle with the symbols and one SVG, upload_cloud, in force for every test. Members are
// destroyed in reverse order, so the window and the buttons it owns go while the bundle is still
// there.
class TopButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = uitest::freshFolder(QStringLiteral("TopBundle"));
        uitest::copySymbols(folder);
        uitest::writeResource(folder + QStringLiteral("/Resources/images/storage/svg/upload_cloud.svg"), Content::Svg);
        bundle = std::make_unique<BundleScope>(folder);
        window.resize(300, 100);
    }
    void TearDown() override { qInstallMessageHandler(nullptr); }

    static AFProxyImageView *proxyImage(QWidget *button)
    {
        return button->findChild<AFProxyImageView *>(QStringLiteral("iconImageView"));
    }
    static AFProxyTextField *proxyTitle(QWidget *button)
    {
        return button->findChild<AFProxyTextField *>(QStringLiteral("titleLabel"));
    }
    // Turns an image into a word the tables can hold: none, the bare file name if the image came
    // from the fixture's folder, or else the symbol's name. An image from a file carries its full
    // path as its name, hence the check for the folder.
    QString shown(const Image &image) const
    {
        if (image.isNull())
            return QStringLiteral("none");
        const QString name = image.name();
        return name.startsWith(folder) ? QFileInfo(name).fileName() : name; // a file, or a symbol's name
    }
    void enter(QWidget *button)
    {
        QEnterEvent event(QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), button->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(button, &event);
    }

    QString folder;
    std::unique_ptr<BundleScope> bundle;
    QWidget window;
};

} // namespace

TEST_F(TopButtonTest, FactoriesAndProxiesChooseTheImagePosition)
{
    using Make = std::function<AFTopNavigationButton *()>;
    struct Case {
        const char *name;
        Make make;
        std::function<void(AFTopNavigationButton *)> then; // what a caller does next, if anything
        ImagePosition position;
        const char *image;   // what the button shows
        const char *title;
    };
    const QString missing = QStringLiteral("no_such_icon");
    // The position follows from what is there: image and title give ImageLeft, an image alone
    // ImageOnly, no image NoImage. The exception is clearing the image through the child view,
    // which leaves ImageLeft standing although the image is now null. An unknown icon still counts
    // as an image, because the question mark takes its place.
    const Case cases[] = {
        {"icon and title", [] { return AFTopNavigationButton::buttonWithIcon(QStringLiteral("arrow.up.circle"), QStringLiteral("上传")); },
         {}, ImagePosition::ImageLeft, "arrow.up.circle", "上传"},
        {"found icon, empty title", [] { return AFTopNavigationButton::buttonWithIcon(QStringLiteral("upload_cloud"), QString()); },
         {}, ImagePosition::ImageOnly, "upload_cloud.svg", ""},
        {"icon only", [] { return AFTopNavigationButton::buttonWithIcon(QStringLiteral("chevron.left")); }, {},
         ImagePosition::ImageOnly, "chevron.left", ""},
        {"title only", [] { return AFTopNavigationButton::buttonWithTitle(QStringLiteral("网盘")); }, {},
         ImagePosition::NoImage, "none", "网盘"},
        {"an unknown icon shows the question mark", [&] { return AFTopNavigationButton::buttonWithIcon(missing, QStringLiteral("上传")); },
         {}, ImagePosition::ImageLeft, "questionmark.circle", "上传"},
        {"empty proxy title while an image is set",
         [] { return AFTopNavigationButton::buttonWithIcon(QStringLiteral("arrow.up.circle"), QStringLiteral("上传")); },
         [](AFTopNavigationButton *b) { b->titleLabel()->setStringValue(QStringLiteral("")); }, ImagePosition::ImageOnly,
         "arrow.up.circle", ""},
        {"proxy title on an icon-only button",
         [] { return AFTopNavigationButton::buttonWithIcon(QStringLiteral("chevron.left")); },
         [](AFTopNavigationButton *b) { b->titleLabel()->setStringValue(QStringLiteral("返回")); }, ImagePosition::ImageLeft,
         "chevron.left", "返回"},
        {"proxy title without an image", [] { return AFTopNavigationButton::buttonWithTitle(QStringLiteral("网盘")); },
         [](AFTopNavigationButton *b) { b->titleLabel()->setStringValue(QString()); }, ImagePosition::NoImage, "none", ""},
        {"clearing the proxy image keeps the position",
         [] { return AFTopNavigationButton::buttonWithIcon(QStringLiteral("arrow.up.circle"), QStringLiteral("上传")); },
         [](AFTopNavigationButton *b) { b->iconImageView()->setImage(Image()); }, ImagePosition::ImageLeft, "none", "上传"},
        {"setIcon on a title button", [] { return AFTopNavigationButton::buttonWithTitle(QStringLiteral("会员")); },
         [](AFTopNavigationButton *b) { b->setIcon(QStringLiteral("crown.fill")); }, ImagePosition::ImageLeft, "crown.fill",
         "会员"},
        {"icon only, then not", [] { return AFTopNavigationButton::buttonWithIcon(QStringLiteral("crown.fill"), QStringLiteral("会员")); },
         [](AFTopNavigationButton *b) {
             // Checked halfway too, since a setIconOnly() that did nothing would also end at
             // ImageLeft. Turning it off gives ImageLeft again because an image and a title are
             // both present.
             b->setIconOnly(true);
             EXPECT_EQ(b->imagePosition(), ImagePosition::ImageOnly);
             b->setIconOnly(false);
         },
         ImagePosition::ImageLeft, "crown.fill", "会员"},
        {"not icon only without an image", [] { return AFTopNavigationButton::buttonWithTitle(QStringLiteral("记事")); },
         [](AFTopNavigationButton *b) { b->setIconOnly(false); }, ImagePosition::NoImage, "none", "记事"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AFTopNavigationButton> button(c.make());
        if (c.then)
            c.then(button.get());
        EXPECT_EQ(button->imagePosition(), c.position);
        EXPECT_EQ(shown(button->image()).toStdString(), c.image);
        EXPECT_EQ(button->title().toStdString(), c.title);
        EXPECT_EQ(shown(proxyImage(button.get())->image()).toStdString(), c.image);
        // An image the button loads itself is 18 x 18, whether symbol, SVG or question mark; the
        // rows without an image have no size to check.
        if (!button->image().isNull()) {
            EXPECT_EQ(button->image().size(), QSizeF(18, 18));
        }
        // The proxies stand in for views; they are never shown.
        EXPECT_TRUE(proxyImage(button.get())->isHidden());
        EXPECT_TRUE(proxyTitle(button.get())->isHidden());
    }

    // An image given to the proxy is shown as it comes, at its own size, beside the title.
    std::unique_ptr<AFTopNavigationButton> titled(AFTopNavigationButton::buttonWithTitle(QStringLiteral("网盘")));
    titled->iconImageView()->setImage(systemSymbolImage(QStringLiteral("crown.fill")));
    EXPECT_EQ(titled->imagePosition(), ImagePosition::ImageLeft);
    EXPECT_EQ(titled->image().name(), QStringLiteral("crown.fill"));
    EXPECT_EQ(titled->image().size(), QSizeF(16, 16));
    // The proxy's own text colour stays its own.
    titled->titleLabel()->setTextColor(Qt::red);
    EXPECT_EQ(titled->titleLabel()->textColor(), QColor(Qt::red));
    // Had the red been copied to the button, its title would carry a colour range. The empty list
    // shows that it was not.
    EXPECT_TRUE(titled->attributedTitle().ranges().isEmpty());
}

// Without any drawing at all (no symbols in the bundle), a missing icon leaves a title-only button.
TEST_F(TopButtonTest, WithoutAnyImageTheFactoriesFallBackToTheTitle)
{
    // Takes the place of the fixture's bundle until the test ends. It has no symbols, so the
    // question mark that would otherwise stand in for no_such_icon is not found either.
    BundleScope empty(uitest::freshFolder(QStringLiteral("EmptyBundle")));
    std::unique_ptr<AFTopNavigationButton> titled(
        AFTopNavigationButton::buttonWithIcon(QStringLiteral("no_such_icon"), QStringLiteral("上传")));
    EXPECT_TRUE(titled->image().isNull());
    EXPECT_EQ(titled->imagePosition(), ImagePosition::NoImage);
    EXPECT_EQ(titled->title(), QStringLiteral("上传"));
    EXPECT_EQ(titled->titleLabel()->stringValue(), QStringLiteral("上传"));
    std::unique_ptr<AFTopNavigationButton> bare(AFTopNavigationButton::buttonWithIcon(QStringLiteral("no_such_icon")));
    EXPECT_TRUE(bare->image().isNull());
    EXPECT_EQ(bare->imagePosition(), ImagePosition::NoImage);
    EXPECT_TRUE(bare->title().isEmpty());
    bare->setIcon(QStringLiteral("no_such_icon")); // nothing changes
    EXPECT_TRUE(bare->image().isNull());
    EXPECT_EQ(bare->imagePosition(), ImagePosition::NoImage);
}

TEST_F(TopButtonTest, IconChain)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, Content>> files;
        const char *icon;
        const char *expected;
    };
    // The rows go down the lookup in order, most of them with two candidates so that the order
    // decides: a storage SVG beats the crown.fill symbol, Resources/Resources beats Resources, and
    // the chevron.right symbol beats a PNG of that name. A broken SVG does not end the search.
    // With no candidate left, questionmark.circle comes back, so the result is not null while the
    // symbols are there.
    const Case cases[] = {
        {"storage SVG first", {{"Resources/images/storage/svg/crown.fill.svg", Content::Svg}}, "crown.fill",
         "Resources/images/storage/svg/crown.fill.svg"},
        {"Resources/images/storage/svg before images/storage/svg",
         {{"Resources/Resources/images/storage/svg/pick.svg", Content::Svg}, {"Resources/images/storage/svg/pick.svg", Content::Svg}},
         "pick", "Resources/Resources/images/storage/svg/pick.svg"},
        {"then the Contents folders",
         {{"Contents/Resources/images/storage/svg/pick.svg", Content::Svg},
          {"Contents/Resources/Resources/images/storage/svg/pick.svg", Content::Svg}},
         "pick", "Contents/Resources/Resources/images/storage/svg/pick.svg"},
        {"an SVG that does not read is skipped",
         {{"Resources/Resources/images/storage/svg/pick.svg", Content::Broken},
          {"Contents/Resources/images/storage/svg/pick.svg", Content::Svg}},
         "pick", "Contents/Resources/images/storage/svg/pick.svg"},
        {"then the symbol", {{"Resources/chevron.right.png", Content::Png}}, "chevron.right", "chevron.right"},
        {"then the named image", {{"Resources/pick.png", Content::Png}}, "pick", "Resources/pick.png"},
        {"then the question mark", {}, "pick", "questionmark.circle"},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for every row, TopChain0, TopChain1 and so on, so a file written for one
        // row cannot be found by the next.
        const QString rowFolder = uitest::freshFolder(QStringLiteral("TopChain%1").arg(row++));
        uitest::copySymbols(rowFolder);
        BundleScope scope(rowFolder);
        for (const auto &[path, content] : c.files)
            uitest::writeResource(rowFolder + QLatin1Char('/') + QLatin1String(path), content);
        AFTopNavigationButton button;
        const Image icon = button.loadIcon(QLatin1String(c.icon));
        ASSERT_FALSE(icon.isNull());
        // A file's name loses the folder and the slash after it, leaving the path inside the
        // bundle. A symbol's name does not begin with the folder and stays whole.
        const QString name = icon.name().startsWith(rowFolder) ? icon.name().mid(rowFolder.size() + 1) : icon.name();
        EXPECT_EQ(name.toStdString(), c.expected);
        EXPECT_EQ(icon.size(), QSizeF(18, 18));
    }
}

TEST_F(TopButtonTest, IconColourAndSize)
{
    std::unique_ptr<AFTopNavigationButton> button(AFTopNavigationButton::buttonWithIcon(QStringLiteral("chevron.down")));
    button->setIconColor(Qt::white);
    EXPECT_EQ(button->contentTintColor(), QColor(Qt::white));
    EXPECT_EQ(button->iconImageView()->contentTintColor(), QColor(Qt::white));
    button->setIconSize(16, 24);
    EXPECT_EQ(button->image().size(), QSizeF(16, 24));
    EXPECT_EQ(button->iconImageView()->image().size(), QSizeF(16, 24));
    // The white template symbol shows white.
    button->resize(16, 24);
    QImage shot(button->size(), QImage::Format_ARGB32);
    shot.fill(Qt::black);
    // DrawChildren alone leaves out the window background, so the black fill stays and a white
    // pixel has to come from the icon. The tint matters here: a template image is drawn in the
    // tint colour, not in its own.
    button->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    bool white = false;
    for (int y = 0; y < shot.height() && !white; ++y)
        for (int x = 0; x < shot.width() && !white; ++x)
            white = uitest::sameColor(shot.pixelColor(x, y), Qt::white, 8);
    EXPECT_TRUE(white);

    std::unique_ptr<AFTopNavigationButton> titled(AFTopNavigationButton::buttonWithTitle(QStringLiteral("网盘")));
    titled->setIconSize(10, 10); // no image: nothing happens
    EXPECT_TRUE(titled->image().isNull());
    EXPECT_EQ(titled->font().pixelSize(), 16);
    EXPECT_EQ(button->font().pixelSize(), 12);
    EXPECT_EQ(button->font().weight(), QFont::Medium);
}

TEST_F(TopButtonTest, SelectedLookAndHover)
{
    auto *tab = AFTopNavigationButton::buttonWithTitle(QStringLiteral("网盘"), &window);
    tab->setGeometry(10, 20, 70, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Layer *layer = Layer::of(tab);
    EXPECT_EQ(layer->cornerRadius(), 6.0);

    // Not selected yet: hover washes it.
    enter(tab);
    // The change is animated, so the test waits for the shadow's end value before it reads the
    // colour. Alpha 20 of 255 is a black wash of about 8 percent.
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.1; }));
    EXPECT_TRUE(uitest::sameColor(layer->backgroundColor(), QColor(0, 0, 0, 20), 1)) << uitest::text(layer->backgroundColor());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(tab, &leave);
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.0; }));
    EXPECT_EQ(layer->backgroundColor().alpha(), 0);

    tab->setSelected(true);
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.15; }));
    EXPECT_TRUE(tab->selected());
    EXPECT_TRUE(uitest::sameColor(layer->backgroundColor(), QColor::fromRgbF(0.0f, 0.47f, 1.0f)));
    EXPECT_EQ(tab->contentTintColor(), QColor(Qt::white));
    EXPECT_EQ(tab->attributedTitle().string(), QStringLiteral("网盘"));
    EXPECT_EQ(tab->attributedTitle().attributesAt(0).foregroundColor, QColor(Qt::white));
    EXPECT_EQ(tab->attributedTitle().ranges().size(), 1); // the colour over the whole title
    const QImage shot = uitest::render(&window);
    // 4 from the left at half the height of 60 is inside the tab but clear of its corners, whose
    // radius of 6 touches just the top and bottom 6 rows.
    const QPoint inside = tab->mapTo(&window, QPoint(4, 30));
    EXPECT_TRUE(uitest::sameColor(shot.pixelColor(inside), QColor::fromRgbF(0.0f, 0.47f, 1.0f), 2))
        << uitest::text(shot.pixelColor(inside));

    // Selected: hover changes nothing.
    enter(tab);
    // There is no change to wait for, so the test lets 250 ms pass; a hover effect started by
    // mistake would have had time to move the shadow off 0.15.
    tests::spinFor(std::chrono::milliseconds(250));
    EXPECT_EQ(layer->shadowOpacity(), 0.15);
    EXPECT_TRUE(uitest::sameColor(layer->backgroundColor(), QColor::fromRgbF(0.0f, 0.47f, 1.0f)));

    // No leave event came after the last enter, yet the tab goes back to the plain look with
    // shadow 0, not to the hover look with 0.1.
    tab->setSelected(false);
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.0; }));
    EXPECT_EQ(layer->backgroundColor().alpha(), 0);
    EXPECT_TRUE(uitest::sameColor(tab->contentTintColor(), secondaryLabelColor()));
    EXPECT_TRUE(uitest::sameColor(*tab->attributedTitle().attributesAt(0).foregroundColor, secondaryLabelColor()));
}

TEST_F(TopButtonTest, PressesAreLoggedAndADisabledButtonWarns)
{
    auto *button = AFTopNavigationButton::buttonWithTitle(QStringLiteral("备份"), &window);
    button->setGeometry(10, 10, 70, 60); // bottom-left frame: y = 100 - 10 - 60
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QObject target;
    target.setObjectName(QStringLiteral("controller"));
    int sent = 0;
    button->setAction(&target, "navButtonClicked:", [&](Button *sender) {
        ++sent;
        EXPECT_EQ(sender, button);
    });
    Pointer pointer{&window};
    struct Case {
        bool enabled;
        int sent;
        QStringList lines; // beginnings of the lines written
    };
    // The press is logged either way. Then an enabled button logs sendAction and calls the
    // function, while a disabled one writes the warning and calls nothing, so both rows have two
    // lines. The expected texts stop at 0x because the address that follows can change from run to
    // run.
    const Case cases[] = {
        {true, 1,
         {QStringLiteral("I [AFTopNavigationButton] mouseDown - title: 备份, target: <QObject: 0x"),
          QStringLiteral("I [AFTopNavigationButton] sendAction - title: 备份, action: navButtonClicked:, target: <QObject: 0x")}},
        {false, 0,
         {QStringLiteral("I [AFTopNavigationButton] mouseDown - title: 备份, target: <QObject: 0x"),
          QStringLiteral("W [AFTopNavigationButton] WARNING: Button is disabled!")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.enabled ? "enabled" : "disabled");
        sent = 0;
        button->setEnabled(c.enabled);
        messages().clear();
        // Installed just around the click, as the number of lines is checked and output from
        // elsewhere in the test would upset it.
        qInstallMessageHandler(capture);
        pointer.click(button);
        qInstallMessageHandler(nullptr);
        EXPECT_EQ(sent, c.sent);
        ASSERT_EQ(messages().size(), c.lines.size()) << messages().join(QLatin1Char('\n')).toStdString();
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            EXPECT_TRUE(messages()[i].startsWith(c.lines[i])) << messages()[i].toStdString();
        // The first line is also checked past the address. The bool goes through int so that
        // enabled is written as 1 or 0.
        EXPECT_TRUE(messages()[0].contains(QStringLiteral(", action: navButtonClicked:, enabled: %1, frame: {{10, 30}, {70, 60}}")
                                               .arg(int(c.enabled))))
            << messages()[0].toStdString();
    }
}
