// Renders the sidebar and top navigation buttons and the common-functions panel, in their resting,
// selected and hovered looks, to PNG files:
//     halvern-uikitshots <output folder> [<bundle folder>]
// The bundle folder (default: the environment's HALVERN_BUNDLE_DIR, else the executable's bundle)
// holds Resources with the icons. Each picture is the widget's own rendering (QWidget::grab).
#include "platform/standard_paths.h"
#include "platform/ui/colors.h"
#include "platform/ui/layer.h"
#include "ui/AFCommonFunctionsView.h"
#include "ui/AFSidebarNavigationButton.h"
#include "ui/AFTopNavigationButton.h"
#include "ui/AFUITheme.h"
#include "platform/test_seams.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QTimer>

#include <cstdio>

namespace {

// Runs the event loop in slices of up to 20 ms until the given time has passed, so timers,
// animations and repaints go on meanwhile. The time is a lower bound: a slow handler stretches it.
void settle(int milliseconds = 400)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Sends an enter event at the widget's centre, (22, 24) for a button of 44 × 48, without moving a
// real pointer. sendEvent returns after the handler has run, so the event can live on the stack.
// Place the widget first: the point comes from its geometry.
void hover(QWidget *widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(inside, widget->mapToGlobal(inside), widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &event);
}

// Ends what hover() began; without it a widget hovered for one picture could keep that look in the
// next.
void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// Waits the default 400 ms first, so that changes made just before the call, and animations they
// start, have time to play out before grab() draws the widget. A failed write is printed and
// returned.
bool save(QWidget *widget, const QString &path)
{
    settle();
    const bool ok = widget->grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

// Exits 2 without an output folder, 1 when at least one picture could not be written, else 0.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: halvern-uikitshots <output folder> [<bundle folder>]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // Set before the first button is built, so that icon lookups made during construction already
    // use this folder.
    if (argc > 2)
        platform::test_seams::setMainBundlePath(QString::fromLocal8Bit(argv[2]));
    // Gathered with &=, which evaluates its right side even after a failure: one unwritten picture
    // does not keep the later ones from being made, as && would.
    bool ok = true;

    // The sidebar: 80 wide, buttons of 44 × 48 as the main window places them.
    QWidget sidebar;
    sidebar.setFixedSize(80, 400);
    platform::ui::Layer::of(&sidebar)->setBackgroundColor(AFUITheme::backgroundSecondary());
    struct Tab {
        const char *title;
        const char *icon;
        const char *identifier;
    };
    const Tab tabs[] = {{"存储", "tabbar_storage_gray", "storage"}, {"生活", "tabbar_life_gray", "life"},
                        {"我聊", "tabbar_chat", "chat"},             {"设置", "sidebar_setting", "settings"},
                        {"传输", "sidebar_transmission", "transfer"}, {"帮助", "tabbar_help", "help"}};
    QList<AFSidebarNavigationButton *> buttons;
    int y = 20;
    // Steps of 64 leave 16 between buttons; the sixth spans 340 to 388, inside the height of 400.
    // At x = 18 a width of 44 is centred in 80.
    for (const Tab &tab : tabs) {
        auto *button = AFSidebarNavigationButton::buttonWithTitle(QString::fromUtf8(tab.title), QLatin1String(tab.icon),
                                                                  QLatin1String(tab.identifier), &sidebar);
        button->setGeometry(18, y, 44, 48);
        button->setSelected(false);
        buttons << button;
        y += 64;
    }
    sidebar.show();
    buttons[0]->setSelected(true);
    hover(buttons[1]);
    ok &= save(&sidebar, out + QStringLiteral("/sidebar.png"));
    // The same buttons are drawn again, so both looks of the first picture are undone before the
    // second.
    leave(buttons[1]);
    buttons[0]->setSelected(false);
    buttons[2]->setSelected(true);
    hover(buttons[0]);
    ok &= save(&sidebar, out + QStringLiteral("/sidebar_chat_selected.png"));

    // The top bar: the four module tabs, a selected one and a hovered one, and icon buttons.
    QWidget bar;
    bar.setFixedSize(640, 60);
    platform::ui::Layer::of(&bar)->setBackgroundColor(AFUITheme::backgroundSecondary());
    QList<AFTopNavigationButton *> tabsTop;
    int x = 20;
    for (const char *title : {"网盘", "备份", "密档", "记事"}) {
        auto *tab = AFTopNavigationButton::buttonWithTitle(QString::fromUtf8(title), &bar);
        tab->setGeometry(x, 0, 70, 60);
        tabsTop << tab;
        x += 70;
    }
    auto *upload = AFTopNavigationButton::buttonWithIcon(QStringLiteral("arrow.up.circle"), QStringLiteral("上传"), &bar);
    upload->setGeometry(320, 18, 60, 24);
    auto *back = AFTopNavigationButton::buttonWithIcon(QStringLiteral("chevron.left"), &bar);
    back->setGeometry(390, 16, 28, 28);
    auto *refresh = AFTopNavigationButton::buttonWithIcon(QStringLiteral("arrow.clockwise"), &bar);
    refresh->setGeometry(422, 16, 28, 28);
    auto *missing = AFTopNavigationButton::buttonWithIcon(QStringLiteral("no_such_icon"), &bar);
    missing->setGeometry(454, 16, 28, 28);
    auto *vip = AFTopNavigationButton::buttonWithIcon(QStringLiteral("crown.fill"), &bar);
    vip->setGeometry(596, 16, 28, 28);
    bar.show();
    for (AFTopNavigationButton *tab : tabsTop)
        tab->setSelected(tab == tabsTop[0]);
    // No leave() follows, as the bar is drawn just once.
    hover(tabsTop[1]);
    hover(refresh);
    ok &= save(&bar, out + QStringLiteral("/topbar.png"));

    // The panel, with "回收站" marked and the panel on a white page.
    QWidget page;
    page.setFixedSize(380, 340);
    platform::ui::Layer::of(&page)->setBackgroundColor(Qt::white);
    auto *panel = AFCommonFunctionsView::functionsView(&page);
    // Leaves margins of 16 at the sides and 10 above and below on the 380 × 340 page.
    panel->setGeometry(16, 10, 348, 320);
    page.show();
    panel->selectFunctionWithName(QStringLiteral("回收站"));
    ok &= save(&page, out + QStringLiteral("/panel.png"));
    return ok ? 0 : 1;
}
