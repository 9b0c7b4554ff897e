#include "tests/share_windows/family_share_page_fixture.h"

#include "net/AFNetworkManager.h"
#include "tests/support/network_idle.h"
#include "platform/test_seams.h"
#include "platform/ui/table_view.h"

#include <QApplication>
#include <QPushButton>

namespace sharetest {

void FamilySharePageTest::SetUp()
{
    useSourceBundle();
    ASSERT_TRUE(signedIn.start());
    // Taken from the running service, so it comes after the start; the ASSERT above leaves SetUp
    // early if that failed.
    family = &standin::familyShareStandin(signedIn.service);
    memberDrive = family->addMember(QStringLiteral("2002"), QStringLiteral("小明"));
    for (const QString &name : {OpenShareFolderNotification, ShowOthersShareFolderNotification, SwitchToWatchDetailNotification,
                                SwitchToListenDetailNotification, PreviewShareImageNotification}) {
        // The callback holds a bare pointer to this fixture, so the tokens are kept and TearDown
        // must remove each observer before the fixture goes away.
        m_observers << platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, nullptr, [this](const platform::Notification &n) { posted << Posted{n.name, n.userInfo}; });
    }
}

void FamilySharePageTest::TearDown()
{
    // Replies still under way are let in while the page and the observers exist.
    settle();
    for (const auto token : m_observers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    posted.clear();
    page.reset();
    for (QWidget *window : QApplication::topLevelWidgets())
        window->close();
    settle();
    platform::test_seams::setMainBundlePath(QString());
}

QString FamilySharePageTest::shareOwnFolder(const QString &name, int files)
{
    const QString folder = signedIn.tree->addFolder(QStringLiteral("0"), name);
    for (int i = 0; i < files; ++i)
        signedIn.tree->addFile(folder, QStringLiteral("own%1.txt").arg(i), 1000);
    // Own folders, member folders and member files get share times one minute apart, so their
    // order by time is fixed. Two shares of the same sort tie.
    return family->shareItem(QStringLiteral("1001"), folder, kJoinTime);
}

QString FamilySharePageTest::shareMemberFolder(const QString &name, int files)
{
    const QString folder = memberDrive->addFolder(QStringLiteral("0"), name);
    for (int i = 0; i < files; ++i)
        memberDrive->addFile(folder, QStringLiteral("m%1.jpg").arg(i, 3, 10, QLatin1Char('0')), 100);
    return family->shareItem(QStringLiteral("2002"), folder, kJoinTime + 60);
}

QString FamilySharePageTest::shareMemberFile(const QString &name, qint64 size)
{
    const QString file = memberDrive->addFile(QStringLiteral("0"), name, size);
    return family->shareItem(QStringLiteral("2002"), file, kJoinTime + 120);
}

// The page is sized and shown before settling, so the table has room to lay out rows when the data
// arrives.
void FamilySharePageTest::open()
{
    page.reset(AFFamilyShareViewController::familyShareViewController());
    QWidget *view = page->view();
    view->resize(900, 600);
    view->show();
    settle();
}

void FamilySharePageTest::settle()
{
    EXPECT_TRUE(tests::waitForIdleNetwork());
}

// Does not wait for the tab's data; the caller settles. The ASSERT ends only this helper, not the
// test.
void FamilySharePageTest::clickTab(int tab)
{
    auto *button = page->view()->findChild<QPushButton *>(QStringLiteral("familyShareTab_%1").arg(tab));
    ASSERT_NE(button, nullptr);
    button->click();
}

QStringList FamilySharePageTest::shownNames() const
{
    auto *table = page->view()->findChild<platform::ui::TableView *>(QStringLiteral("familyShareTable"));
    QStringList names;
    if (!table)
        return names;
    for (qint64 row = 0; row < table->numberOfRows(); ++row)
        names << cellText(row, QStringLiteral("name"));
    return names;
}

QString FamilySharePageTest::cellText(qint64 row, const QString &column) const
{
    auto *table = page->view()->findChild<platform::ui::TableView *>(QStringLiteral("familyShareTable"));
    if (!table)
        return QString();
    // The row is scrolled into view and pending events are run, so that its cell widget exists
    // when it is asked for.
    table->scrollTo(table->model()->index(int(row), 0));
    QApplication::processEvents();
    QWidget *cell = table->cellView(row, column);
    QLabel *text = cell ? cell->findChild<QLabel *>(QStringLiteral("cellText")) : nullptr;
    return text ? text->text() : QStringLiteral("<no cell>");
}

// Searches the page's items, not the table, and returns the first match or -1. select() relies on
// both having the same row order.
qint64 FamilySharePageTest::rowOf(const QString &name) const
{
    for (qint64 row = 0; row < page->currentItems().size(); ++row) {
        if (page->currentItems().at(row)->fileName() == name)
            return row;
    }
    return -1;
}

void FamilySharePageTest::select(const QString &name)
{
    auto *table = page->view()->findChild<platform::ui::TableView *>(QStringLiteral("familyShareTable"));
    ASSERT_NE(table, nullptr);
    ASSERT_GE(rowOf(name), 0) << name.toStdString();
    table->selectRows({rowOf(name)}, false);
}

QString FamilySharePageTest::emptyLabelText() const
{
    auto *label = page->view()->findChild<QLabel *>(QStringLiteral("familyShareEmptyLabel"));
    return label ? label->text() : QString();
}

bool FamilySharePageTest::emptyLabelShown() const
{
    auto *label = page->view()->findChild<QLabel *>(QStringLiteral("familyShareEmptyLabel"));
    // Asks whether the label is hidden within the page, whatever the state of the window around
    // it.
    return label && label->isVisibleTo(page->view());
}

} // namespace sharetest
