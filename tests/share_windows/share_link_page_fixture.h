#pragma once

// The share links page against the stand-in service: a signed-in user with seeded links, the page
// shown offscreen, and helpers to wait for its replies and to read what it shows.
#include "tests/share_windows/share_window_fixture.h"

#include "share/windows/AFShareLinkViewController.h"
#include "tools/standin/endpoints_sharelinks.h"

#include <QAction>
#include <QMenu>
#include <QUrlQuery>

namespace sharetest {

class ShareLinkPageTest : public testing::Test {
public:
    static constexpr qint64 kDay = 86400;

    void SetUp() override;
    void TearDown() override;

    // `count` live links "sw000"… titled "文件00.txt"…, created a minute apart (the last one
    // newest), each changed by `edit` (its index and the link) before it is stored.
    void seed(int count, const std::function<void(int, standin::ShareLink &)> &edit = {});
    // Makes the page, shows its view and waits for the first page.
    void open();
    // Waits until no request is under way and the replies have been handled.
    void settle();
    // The titles of the rows shown.
    QStringList titles() const;
    std::optional<standin::ShareLink> link(const QString &code) const;
    qsizetype requestCount(const QString &path) const { return signedIn.requests(path).size(); }
    // The query of the last list request.
    QUrlQuery lastListQuery() const;
    // The row's menu, as a right click on it gets it, and its item that runs `action`.
    QMenu *menuForRow(qint64 row);
    QAction *menuAction(qint64 row, const char *action);
    template <typename T>
    T *child(const QString &name) const
    {
        T *found = page->view()->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    tests::SignedInService signedIn;
    std::unique_ptr<AFShareLinkViewController> page;
    qint64 now = 0;
};

} // namespace sharetest
