// The backup window over the real manager and the stand-in service: the contacts of the vCard
// folder in the test home reach the contact book.
#include "backup/windows/AFBackupContentRowCell.h"
#include "backup/windows/AFBackupManaging.h"
#include "backup/windows/AFBackupWindowController.h"

#include "platform/test_seams.h"
#include "platform/ui/table_view.h"
#include "tests/backup/backup_manager_fixture.h"
#include "tests/support/alert_answerer.h"
#include "ui/AFUIKitTestSeams.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Adds to the manager fixture what a window needs: a bundle path, and a main queue whose delayed
// work is collected instead of run after its delay.
class BackupWindowEndToEnd : public tests::BackupManagerFixture {
protected:
    void SetUp() override
    {
        tests::BackupManagerFixture::SetUp();
        platform::test_seams::setMainBundlePath(QStringLiteral(HALVERN_SOURCE_DIR));
        // The delay is dropped and the work kept, so the test decides when the window resets and
        // need not wait.
        AFUIKitTestSeams::setMainQueueScheduler([this](std::chrono::milliseconds, std::function<void()> work) {
            delayed.push_back(std::move(work));
        });
    }
    // The scheduler captures this fixture, so it is taken out before the fixture goes; a later
    // call would write to a destroyed vector.
    void TearDown() override { AFUIKitTestSeams::setMainQueueScheduler({}); }

    std::vector<std::function<void()>> delayed;
};

} // namespace

TEST_F(BackupWindowEndToEnd, ContactsOfTheFolderReachTheContactBook)
{
    writeContactsFile(QStringLiteral("people.vcf"), vcards(3));
    AFBackupWindowController controller(AFBackupManaging::forManager(manager));
    controller.showBackupWindow();
    QWidget *window = controller.backupWindow();
    auto *table = window->findChild<platform::ui::TableView *>(QStringLiteral("contentTableView"));
    for (qint64 row : {0, 1}) {
        // The cast gives null for a missing cell as well as for one of another class, and the
        // assertion below covers both.
        const auto *cell = dynamic_cast<const AFBackupContentRowCell *>(table->cell(row, QStringLiteral("ContentColumn")));
        ASSERT_NE(cell, nullptr);
        // The checkbox is painted by the cell rather than being a widget, so its position is
        // worked out from the row's rectangle and clicked on the viewport.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          cell->layout(table->visualRect(table->model()->index(int(row), 0))).checkbox.center());
    }

    tests::AlertAnswerer alerts;
    window->findChild<QPushButton *>(QStringLiteral("startBackupButton"))->click();
    auto *status = window->findChild<QLabel *>(QStringLiteral("statusLabel"));
    EXPECT_EQ(status->text(), QStringLiteral("正在备份 2 个通讯录..."));
    ASSERT_TRUE(tests::spinUntil([&] { return status->text() == QStringLiteral("备份完成"); }));
    EXPECT_TRUE(alerts.shown.isEmpty());

    // The whole kind went, not only the ticked sample rows.
    const QList<QJsonObject> book = backup().contacts(QStringLiteral("1001"));
    // The two ticked rows are samples and only set the count in the status; the three contacts
    // come from the file written above.
    ASSERT_EQ(book.size(), 3);
    QStringList given;
    for (const QJsonObject &contact : book)
        given << contact.value(QStringLiteral("name")).toObject().value(QStringLiteral("first")).toString();
    // Sorted, so the test does not depend on the order in which the contacts arrive.
    given.sort();
    EXPECT_EQ(given, (QStringList{QStringLiteral("Given0"), QStringLiteral("Given1"), QStringLiteral("Given2")}));
    EXPECT_EQ(manager->backupItems().at(0)->totalSize(), 3 * 1024);

    ASSERT_EQ(delayed.size(), 1u);
    // Runs the collected reset, which unlocks the button and hides the status.
    delayed.front()();
    EXPECT_TRUE(window->findChild<QPushButton *>(QStringLiteral("startBackupButton"))->isEnabled());
    EXPECT_TRUE(status->isHidden());
}
