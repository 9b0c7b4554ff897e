#pragma once

// The family share page against the stand-in service: a signed-in user ("1001") with folders of
// their own shared, a family member ("2002", 小明) sharing items of their own drive, the page
// shown offscreen, and a recorder of the family-share notifications.
#include "tests/share_windows/share_window_fixture.h"

#include "share/AFFamilyShareNotifications.h"
#include "share/windows/AFFamilyShareViewController.h"
#include "tools/standin/endpoints_usershare.h"

#include "platform/notification_center.h"

#include <QLabel>

namespace sharetest {

class FamilySharePageTest : public testing::Test {
public:
    static constexpr qint64 kJoinTime = 1700000000;

    void SetUp() override;
    void TearDown() override;

    // A folder of the user's own drive with `files` files, shared; its share identifier.
    QString shareOwnFolder(const QString &name, int files = 2);
    // An item of the member's drive shared: a folder with `files` files, or a file of `size` bytes.
    QString shareMemberFolder(const QString &name, int files);
    QString shareMemberFile(const QString &name, qint64 size = 2048);
    // Makes the page, shows its view and waits for the first page.
    void open();
    // Waits until no request is under way and the replies have been handled.
    void settle();
    void clickTab(int tab);
    // The names shown in the "name" column, in row order.
    QStringList shownNames() const;
    // The text of one cell.
    QString cellText(qint64 row, const QString &column) const;
    qint64 rowOf(const QString &name) const;
    void select(const QString &name);
    qsizetype requestCount(const QString &path) const { return signedIn.requests(path).size(); }
    QString emptyLabelText() const;
    bool emptyLabelShown() const;

    // A family-share notification as it was posted.
    struct Posted {
        QString name;
        QVariantMap userInfo;
    };
    QList<Posted> posted;

    tests::SignedInService signedIn;
    standin::FamilyShareStandin *family = nullptr;
    std::shared_ptr<standin::RemoteTree> memberDrive;
    std::unique_ptr<AFFamilyShareViewController> page;

private:
    QList<platform::NotificationCenter::Token> m_observers;
};

} // namespace sharetest
