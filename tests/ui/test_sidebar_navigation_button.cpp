/*
 * Exercises a sidebar button: its layout, the notifications it posts, its focus, its selected and
 * hovered looks, and the order in which its icon file is looked up. The fixture points resource
 * lookup at the source tree, collects click notifications in a list and makes buttons as children
 * of one window. The tests then read the button's child widgets and its layer. Tests that use the
 * pointer, hover or rendered pixels show the window first, and shadow values that settle over time
 * are waited for before the values beside them are read.
 */
#include "ui/AFSidebarNavigationButton.h"

#include "platform/notification_center.h"
#include "platform/ui/colors.h"
#include "platform/ui/constraints.h"
#include "platform/ui/layer.h"
#include "ui/AFIconManager.h"
#include "tests/ui/ui_test_support.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace platform::ui;
using uitest::BundleScope;
using uitest::Content;
using uitest::Pointer;

namespace {

// The sender is kept only for comparing addresses and is not dereferenced.
struct Post {
    const void *sender;
    QString identifier;
};

class SidebarButtonTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both switches are cleared before a button is made. A variable inherited from the shell
        // would send the lookup to PNG first, and the .svg names expected below would not come
        // out.
        qunsetenv("FORCE_USE_PNG_ICONS");
        AFIconManager::setForceUsePNG(false);
        bundle = std::make_unique<BundleScope>(QStringLiteral(HALVERN_SOURCE_DIR));
        window.resize(200, 200);
        token = platform::NotificationCenter::defaultCenter().addObserver(
            AFSidebarNavigationButtonClicked, nullptr, nullptr, [this](const platform::Notification &n) {
                posts.append({n.object, n.userInfo.value(QStringLiteral("identifier")).toString()});
                EXPECT_EQ(n.userInfo.size(), 1);
                // A missing key would give an invalid QVariant, whose type is not QString. So this
                // also requires the entry to be present when the button has a null identifier.
                EXPECT_TRUE(n.userInfo.value(QStringLiteral("identifier")).metaType() == QMetaType::fromType<QString>());
            });
    }
    void TearDown() override
    {
        // The observer's lambda captures this, so it has to be gone before the fixture is
        // destroyed.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        qunsetenv("FORCE_USE_PNG_ICONS");
    }

    AFSidebarNavigationButton *makeButton(const QString &title, const QString &icon, const QString &identifier)
    {
        // The window is the parent and deletes the buttons a test leaves behind; tests that make
        // one per table row delete it themselves.
        auto *button = AFSidebarNavigationButton::buttonWithTitle(title, icon, identifier, &window);
        button->setGeometry(78, 40, 44, 48);
        return button;
    }
    void show()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // These helpers reach the children by object name, so renaming titleLabel or iconView in the
    // widget means changing the lookups here too.
    static QLabel *caption(QWidget *button) { return button->findChild<QLabel *>(QStringLiteral("titleLabel")); }
    static Button *icon(QWidget *button) { return button->findChild<Button *>(QStringLiteral("iconView")); }
    static QColor captionColor(QWidget *button) { return caption(button)->palette().color(QPalette::WindowText); }
    // The image's name is the path of the file it was loaded from, so its last part tells which
    // icon is shown.
    static QString iconFile(QWidget *button) { return QFileInfo(icon(button)->image().name()).fileName(); }

    // Declared before the window and therefore destroyed after it: leftover buttons go while the
    // bundle is still in place.
    std::unique_ptr<BundleScope> bundle;
    QWidget window;
    QList<Post> posts;
    platform::NotificationCenter::Token token = 0;
};

} // namespace

TEST_F(SidebarButtonTest, IconAndCaptionAreLaidOutFromTheTop)
{
    struct Case {
        int width, height;
    };
    // Two sizes show what moves and what stays. Width 44 puts the icon at x = 12 with a caption 36
    // wide, width 80 gives 30 and 72, while the tops stay at 9 and 35 although the height grows
    // from 48 to 60.
    for (const Case &c : {Case{44, 48}, Case{80, 60}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        auto *button = makeButton(QStringLiteral("存储"), QStringLiteral("tabbar_storage_gray"), QStringLiteral("storage"));
        button->resize(c.width, c.height);
        // The window is not shown in this test, so the layout is forced here before the children's
        // frames are read.
        layoutSubtreeIfNeeded(button);
        EXPECT_EQ(icon(button)->geometry(), QRect((c.width - 20) / 2, 9, 20, 20));
        EXPECT_EQ(caption(button)->geometry(), QRect(4, 35, c.width - 8, 16));
        EXPECT_EQ(caption(button)->text(), QStringLiteral("存储"));
        EXPECT_EQ(caption(button)->font().pixelSize(), 10);
        EXPECT_EQ(caption(button)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
        EXPECT_EQ(icon(button)->image().size(), QSizeF(20, 20));
        EXPECT_TRUE(icon(button)->image().isTemplate());
        EXPECT_EQ(iconFile(button), QStringLiteral("tabbar_storage_gray.svg"));
        EXPECT_TRUE(uitest::sameColor(captionColor(button), secondaryLabelColor()));
        EXPECT_FALSE(button->isSelected());
        delete button;
    }
    // An absent title shows an empty caption.
    auto *untitled = makeButton(QString(), QStringLiteral("tabbar_help"), QStringLiteral("help"));
    EXPECT_TRUE(caption(untitled)->text().isEmpty());
}

TEST_F(SidebarButtonTest, ClicksPostTheIdentifierTwiceAndAPressReleasedOutsideOnce)
{
    struct Case {
        const char *name;
        QString identifier;
        QPoint press;       // in the button
        QPoint release;     // in the button's coordinates
        int posts;
        const char *posted;
    };
    // The counts are totals after the release: two when it lands inside the 44 x 48 button, one
    // when it lands outside, either below it (y = 120) or to its left (x = -60). The point (22,
    // 19) is the middle of the icon, so that row checks that a child widget does not swallow the
    // click.
    const Case cases[] = {
        {"complete click", QStringLiteral("chat"), {22, 40}, {22, 40}, 2, "chat"},
        {"released outside", QStringLiteral("chat"), {22, 40}, {22, 120}, 1, "chat"},
        {"click on the icon", QStringLiteral("chat"), {22, 19}, {22, 19}, 2, "chat"},
        {"click on the caption", QStringLiteral("chat"), {22, 42}, {22, 42}, 2, "chat"},
        {"no identifier, complete click", QString(), {22, 40}, {22, 40}, 2, ""},
        {"no identifier, released outside", QString(), {22, 40}, {-60, 40}, 1, ""},
    };
    auto *button = makeButton(QStringLiteral("我聊"), QStringLiteral("tabbar_chat"), QString());
    show();
    Pointer pointer{&window};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One button serves all rows. Changing its identifier here also checks that a post carries
        // the current identifier and not the one from creation.
        button->setButtonIdentifier(c.identifier);
        posts.clear();
        pointer.press(button, c.press);
        pointer.release(button, c.release);
        ASSERT_EQ(posts.size(), c.posts);
        for (const Post &post : posts) {
            EXPECT_EQ(post.sender, button);
            EXPECT_EQ(post.identifier.toStdString(), c.posted);
        }
    }
}

TEST_F(SidebarButtonTest, APressBringsTheWindowForwardAndTakesTheFocus)
{
    auto *button = makeButton(QStringLiteral("生活"), QStringLiteral("tabbar_life_gray"), QStringLiteral("life"));
    show();
    // A second top-level window takes the activation away first. Without it the button's window
    // might already be active and the press would prove nothing.
    QWidget other;
    other.resize(100, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(window.isActiveWindow());

    Pointer pointer{&window};
    pointer.press(button, {22, 24});
    // Activation comes from the window system with a delay, hence the wait. The focus is checked
    // afterwards because a widget has the focus only while its window is active.
    EXPECT_TRUE(tests::spinUntil([&] { return window.isActiveWindow(); }));
    EXPECT_TRUE(button->hasFocus());
    pointer.release(button, {22, 24});
}

TEST_F(SidebarButtonTest, SelectionShowsOneGradientKeptAtItsSizeAndTheSelectedIcon)
{
    auto *button = makeButton(QStringLiteral("我聊"), QStringLiteral("tabbar_chat"), QStringLiteral("chat"));
    show();
    Layer *layer = Layer::of(button);

    button->setSelected(true);
    button->setSelected(true); // selecting again leaves one gradient
    // An ASSERT, because first() on an empty list is undefined.
    ASSERT_EQ(layer->sublayers().size(), 1);
    Layer *gradient = layer->sublayers().first();
    EXPECT_EQ(gradient->frame(), Rect(0, 0, 44, 48));
    EXPECT_EQ(gradient->cornerRadius(), 8.0);
    EXPECT_EQ(gradient->gradient().startPoint, QPointF(0, 0));
    EXPECT_EQ(gradient->gradient().endPoint, QPointF(0, 1));
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(iconFile(button), QStringLiteral("tabbar_chat_blue.svg"));
    EXPECT_EQ(icon(button)->contentTintColor(), QColor(Qt::white));
    EXPECT_EQ(captionColor(button), QColor(Qt::white));
    // The opacity reaches its value over time, so an exact comparison is only possible by polling
    // until it arrives.
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.15; }));
    EXPECT_EQ(layer->shadowOffset(), QSizeF(0, -2));
    EXPECT_EQ(layer->shadowRadius(), 4.0);

    // What shows: the first colour at the bottom, the second at the top, the icon in white.
    const QImage shot = uitest::render(&window);
    // The picture covers the whole window, so button coordinates are mapped before a pixel is
    // read.
    auto at = [&](int x, int y) { return shot.pixelColor(button->mapTo(&window, QPoint(x, y))); };
    // Along the height, from the first colour at the bottom edge to the second at the top edge.
    auto expected = [](int y) {
        // A pixel's centre lies at y + 0.5 and the gradient runs upwards, so t is the distance
        // from the bottom edge as a share of 48. For y = 4 that is 43.5 / 48 = 0.906 and a green
        // of about 0.588; for y = 44 it is 0.073 and about 0.479.
        const float t = float((48 - y - 0.5) / 48);
        return QColor::fromRgbF(0.2f * t, 0.47f + 0.13f * t, 1.0f);
    };
    // The samples at x = 8 avoid the rounded corners of radius 8, the icon starting at x = 12, and
    // the short caption centred in the button.
    for (int y : {4, 24, 44}) {
        SCOPED_TRACE(y);
        EXPECT_TRUE(uitest::sameColor(at(8, y), expected(y))) << uitest::text(at(8, y));
    }
    // Looks through the icon's 20 x 20 box and stops at the first nearly white pixel. One is
    // enough, since the drawing need not fill any particular spot.
    bool whiteIcon = false;
    for (int y = 9; y < 29 && !whiteIcon; ++y)
        for (int x = 12; x < 32 && !whiteIcon; ++x)
            whiteIcon = uitest::sameColor(at(x, y), Qt::white, 6);
    EXPECT_TRUE(whiteIcon);

    // The gradient keeps its size when the button grows.
    button->resize(60, 60);
    EXPECT_EQ(gradient->frame(), Rect(0, 0, 44, 48));

    // Deselecting takes the gradient off the layer, so the pointer to it is not used from here on.
    button->setSelected(false);
    EXPECT_TRUE(layer->sublayers().isEmpty());
    EXPECT_EQ(iconFile(button), QStringLiteral("tabbar_chat.svg"));
    EXPECT_TRUE(uitest::sameColor(icon(button)->contentTintColor(), secondaryLabelColor()));
    EXPECT_TRUE(uitest::sameColor(captionColor(button), secondaryLabelColor()));
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.0; }));
    EXPECT_EQ(layer->backgroundColor().alpha(), 0);
}

TEST_F(SidebarButtonTest, SelectedIconNames)
{
    // Names ending in _gray change to _blue, and the two listed without a suffix gain _blue. The
    // remaining rows must come back as they went in: an unlisted name, one that is already blue,
    // and an empty one.
    const std::pair<const char *, const char *> cases[] = {
        {"tabbar_storage_gray", "tabbar_storage_blue"}, {"tabbar_social_gray", "tabbar_social_blue"},
        {"tabbar_life_gray", "tabbar_life_blue"},       {"tabbar_add_gray", "tabbar_add_blue"},
        {"tabbar_chat", "tabbar_chat_blue"},            {"tabbar_help", "tabbar_help_blue"},
        {"sidebar_setting", "sidebar_setting"},         {"tabbar_storage_blue", "tabbar_storage_blue"},
        {"", ""},
    };
    for (const auto &[name, selected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AFSidebarNavigationButton::getSelectedIconName(QLatin1String(name)).toStdString(), selected);
    }
    // A name outside the table is shown unchanged when selected.
    auto *button = makeButton(QStringLiteral("设置"), QStringLiteral("sidebar_setting"), QStringLiteral("settings"));
    button->setSelected(true);
    EXPECT_EQ(iconFile(button), QStringLiteral("sidebar_setting.svg"));
}

TEST_F(SidebarButtonTest, HoverWashesOnlyAnUnselectedButton)
{
    auto *button = makeButton(QStringLiteral("帮助"), QStringLiteral("tabbar_help"), QStringLiteral("help"));
    show();
    Layer *layer = Layer::of(button);
    // The events are sent straight to the button, so the result does not depend on where the real
    // pointer is.
    auto enter = [&] {
        QEnterEvent event(QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)), button->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(button, &event);
    };
    auto leave = [&] {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(button, &event);
    };

    enter();
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.08; }));
    // Alpha 13 of 255 is about 5 percent black; the tolerance of 1 takes up rounding.
    EXPECT_TRUE(uitest::sameColor(layer->backgroundColor(), QColor(0, 0, 0, 13), 1)) << uitest::text(layer->backgroundColor());
    EXPECT_EQ(layer->shadowOffset(), QSizeF(0, -1));
    EXPECT_EQ(layer->shadowRadius(), 3.0);
    EXPECT_TRUE(uitest::sameColor(captionColor(button), labelColor()));
    EXPECT_TRUE(uitest::sameColor(icon(button)->contentTintColor(), labelColor()));
    leave();
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.0; }));
    EXPECT_EQ(layer->backgroundColor().alpha(), 0);
    EXPECT_TRUE(uitest::sameColor(captionColor(button), secondaryLabelColor()));

    // Selected: hovering changes nothing.
    button->setSelected(true);
    // Waits until the selected look has settled, so that the background stored next is its final
    // value and not one from the transition.
    ASSERT_TRUE(tests::spinUntil([&] { return layer->shadowOpacity() == 0.15; }));
    const QColor background = layer->backgroundColor();
    enter();
    // That nothing happens cannot be polled for, so the main loop runs for a while to let an
    // unwanted change show itself.
    tests::spinFor(std::chrono::milliseconds(250));
    EXPECT_EQ(layer->shadowOpacity(), 0.15);
    EXPECT_EQ(layer->shadowRadius(), 4.0);
    EXPECT_EQ(layer->backgroundColor(), background);
    EXPECT_EQ(captionColor(button), QColor(Qt::white));
    EXPECT_EQ(icon(button)->contentTintColor(), QColor(Qt::white));
    // On an unselected button leaving brings the shadow down to 0, as above; a selected one has to
    // keep 0.15.
    leave();
    tests::spinFor(std::chrono::milliseconds(250));
    EXPECT_EQ(layer->shadowOpacity(), 0.15);
}

// The icon chain on a resource folder of its own: SVG in the tab-bar folders, then the storage
// folders, then PNG; with PNG forced, PNG first.
TEST_F(SidebarButtonTest, IconLookupChain)
{
    struct Case {
        const char *name;
        const char *icon;
        std::vector<std::pair<const char *, Content>> files; // relative to the bundle
        bool forcePNG;
        const char *expected;                                // relative to the bundle
    };
    // In rows with several files, the expected one must win by its place in the order. Row names
    // count folders from the bundle's Resources folder, so "Resources/images/tabbar/svg" is found
    // under Resources/Resources. Note the broken SVG: the readable one in the storage folder is
    // passed over and the search goes on with PNG. For sidebar_setting and sidebar_transmission
    // with PNG forced, the prefix is dropped and storage comes before sidebar, the reverse of the
    // order for tabbar_chat.
    const Case cases[] = {
        {"tab-bar SVG first", "tabbar_chat",
         {{"Resources/images/storage/tabbar_chat.svg", Content::Svg}, {"Resources/images/tabbar/svg/tabbar_chat.svg", Content::Svg}},
         false, "Resources/images/tabbar/svg/tabbar_chat.svg"},
        {"Resources/images/tabbar/svg before images/tabbar/svg", "tabbar_chat",
         {{"Resources/images/tabbar/svg/tabbar_chat.svg", Content::Svg},
          {"Resources/Resources/images/tabbar/svg/tabbar_chat.svg", Content::Svg}},
         false, "Resources/Resources/images/tabbar/svg/tabbar_chat.svg"},
        {"then the storage folder", "tabbar_chat", {{"Resources/images/storage/tabbar_chat.svg", Content::Svg}},
         false, "Resources/images/storage/tabbar_chat.svg"},
        {"then the Contents folders", "tabbar_chat", {{"Contents/Resources/images/storage/tabbar_chat.svg", Content::Svg}},
         false, "Contents/Resources/images/storage/tabbar_chat.svg"},
        {"an SVG that does not read sends the search to PNG", "tabbar_chat",
         {{"Resources/images/tabbar/svg/tabbar_chat.svg", Content::Broken},
          {"Resources/images/storage/tabbar_chat.svg", Content::Svg},
          {"Resources/images/png/sidebar/tabbar_chat.png", Content::Png}},
         false, "Resources/images/png/sidebar/tabbar_chat.png"},
        {"PNG: the sidebar folders before the storage ones", "tabbar_chat",
         {{"Resources/images/png/storage/tabbar_chat.png", Content::Png},
          {"Resources/Resources/images/png/sidebar/tabbar_chat.png", Content::Png}},
         false, "Resources/Resources/images/png/sidebar/tabbar_chat.png"},
        {"PNG forced: sidebar_setting is setting of the storage folders first", "sidebar_setting",
         {{"Resources/images/tabbar/svg/sidebar_setting.svg", Content::Svg},
          {"Resources/images/png/sidebar/setting.png", Content::Png},
          {"Resources/images/png/storage/setting.png", Content::Png}},
         true, "Resources/images/png/storage/setting.png"},
        {"PNG forced: sidebar_transmission likewise", "sidebar_transmission",
         {{"Resources/images/png/sidebar/transmission.png", Content::Png},
          {"Resources/Resources/Resources/images/png/storage/transmission.png", Content::Png}},
         true, "Resources/Resources/Resources/images/png/storage/transmission.png"},
        {"PNG forced, no PNG: back to the SVG", "tabbar_chat", {{"Resources/images/tabbar/svg/tabbar_chat.svg", Content::Svg}},
         true, "Resources/images/tabbar/svg/tabbar_chat.svg"},
        {"nothing but the named image", "tabbar_chat", {{"Resources/tabbar_chat.png", Content::Png}}, false,
         "Resources/tabbar_chat.png"},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a folder of its own, so files written for one row cannot be found by
        // another.
        const QString folder = uitest::freshFolder(QStringLiteral("SidebarBundle%1").arg(row++));
        BundleScope scope(folder);
        for (const auto &[path, content] : c.files)
            uitest::writeResource(folder + QLatin1Char('/') + QLatin1String(path), content);
        // This has to be settled before the button is made, because making it runs the lookup. The
        // variable outlives the loop pass, so rows without forcing must remove it again.
        if (c.forcePNG)
            qputenv("FORCE_USE_PNG_ICONS", "");
        else
            qunsetenv("FORCE_USE_PNG_ICONS");
        auto *button = makeButton(QStringLiteral("图标"), QLatin1String(c.icon), QStringLiteral("id"));
        const QString loaded = icon(button)->image().name();
        // Cuts off the folder and the slash after it, which leaves a path relative to the bundle
        // as in the table.
        EXPECT_EQ(loaded.mid(folder.size() + 1).toStdString(), c.expected);
        EXPECT_EQ(icon(button)->image().size(), QSizeF(20, 20));
        delete button;
    }
}

TEST_F(SidebarButtonTest, AMissingIconKeepsTheImageShown)
{
    auto *button = makeButton(QStringLiteral("我聊"), QStringLiteral("tabbar_chat"), QStringLiteral("chat"));
    const QString before = icon(button)->image().name();
    // With an empty name to start from, the comparisons below would also pass for a button that
    // shows no image.
    ASSERT_FALSE(before.isEmpty());
    button->loadIconWithName(QStringLiteral("no_such_icon"));
    EXPECT_EQ(icon(button)->image().name(), before);
    // The second way to the same failure: the unknown name is stored and selecting makes the
    // button look for its selected icon. The earlier image has to survive that as well.
    button->setIconName(QStringLiteral("no_such_icon"));
    button->setSelected(true);
    EXPECT_EQ(icon(button)->image().name(), before);
}
