#include "tests/share_windows/share_link_page_fixture.h"

#include "app/AFDataCenter.h"
#include "net/AFNetworkManager.h"
#include "tests/support/network_idle.h"
#include "platform/test_seams.h"

#include <QApplication>
#include <QDateTime>

namespace sharetest {

void ShareLinkPageTest::SetUp()
{
    useSourceBundle();
    ASSERT_TRUE(signedIn.start());
    now = QDateTime::currentSecsSinceEpoch();
}

void ShareLinkPageTest::TearDown()
{
    // Replies still under way are handled while the page exists.
    settle();
    page.reset();
    for (QWidget *window : QApplication::topLevelWidgets())
        window->close();
    settle();
    platform::test_seams::setMainBundlePath(QString());
}

void ShareLinkPageTest::seed(int count, const std::function<void(int, standin::ShareLink &)> &edit)
{
    for (int i = 0; i < count; ++i) {
        standin::ShareLink link;
        // The index is zero-padded: 7 gives "sw007", "文件07.txt" and "c007".
        link.shareCode = QStringLiteral("sw%1").arg(i, 3, 10, QLatin1Char('0'));
        link.ownerID = QStringLiteral("1001");
        link.title = QStringLiteral("文件%1.txt").arg(i, 2, 10, QLatin1Char('0'));
        link.totalSize = 1024 * (i + 1);
        link.fileCount = 1;
        link.sysReceiveCode = QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0'));
        // Creation times rise with the index: link 0 dates from five days ago, link 2 from 120
        // seconds later.
        link.createTime = now - 5 * kDay + i * 60;
        link.expireTime = now + 10 * kDay;
        // Runs after the defaults are set, so its changes win.
        if (edit)
            edit(i, link);
        standin::shareStandin(signedIn.service).addLink(link);
    }
}

void ShareLinkPageTest::open()
{
    page.reset(AFShareLinkViewController::shareLinkViewController());
    QWidget *view = page->view();
    view->resize(1280, 720);
    view->show();
    settle();
}

void ShareLinkPageTest::settle()
{
    EXPECT_TRUE(tests::waitForIdleNetwork());
}

QStringList ShareLinkPageTest::titles() const
{
    QStringList out;
    for (const QVariantMap &row : page->shareListData())
        out << row.value(QStringLiteral("share_title")).toString();
    return out;
}

std::optional<standin::ShareLink> ShareLinkPageTest::link(const QString &code) const
{
    return standin::shareStandin(const_cast<standin::VexoService &>(signedIn.service)).link(code);
}

QUrlQuery ShareLinkPageTest::lastListQuery() const
{
    const auto requests = signedIn.requests(QStringLiteral("/share/slist"));
    if (requests.isEmpty())
        return {};
    return requests.last().query;
}

QMenu *ShareLinkPageTest::menuForRow(qint64 row)
{
    auto *table = child<AFContextMenuTableView>(QStringLiteral("shareLinkTable"));
    const std::optional<QMenu *> menu = page->tableViewMenuForRow(table, row);
    return menu ? *menu : nullptr;
}

QAction *ShareLinkPageTest::menuAction(qint64 row, const char *action)
{
    QMenu *menu = menuForRow(row);
    EXPECT_NE(menu, nullptr);
    if (!menu)
        return nullptr;
    QAction *found = menu->findChild<QAction *>(QString::fromLatin1(action));
    EXPECT_NE(found, nullptr) << action;
    return found;
}

} // namespace sharetest
