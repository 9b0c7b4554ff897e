// The backup manager's preferences and service operations: the status record and the older
// history records, automatic backup, export, import and folder records.
#include "tests/backup/backup_manager_fixture.h"

#include "backup/AFBackupTestSeams.h"
#include "platform/user_defaults.h"
#include "tests/support/qstring_printer.h"

#include <QJsonObject>

using tests::BackupManagerFixture;

namespace {

// This is the same preference store the manager loads its records from, so a test can plant a
// record here and then build a manager to see how it is read. Such a record must be written before
// `makeManager()`, as the rows below do.
platform::UserDefaults &defaults() { return platform::UserDefaults::standardUserDefaults(); }

} // namespace

// The list runs in type order, so position n holds type n. Other tests lean on this when they use
// `at(3)` to check what was stored under "backup_3".
TEST_F(BackupManagerFixture, ManagedItemsAndTheSharedManager)
{
    QList<qint64> types;
    for (const AFBackupItemPtr &i : manager->fetchBackupItems())
        types << i->type();
    EXPECT_EQ(types, (QList<qint64>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(manager->fetchBackupItems(), manager->backupItems());
    EXPECT_TRUE(item(0)->selected());
    EXPECT_FALSE(item(1)->selected());
    EXPECT_EQ(AFBackupManager::sharedManager(), AFBackupManager::sharedManager());
    const auto shared = AFBackupManager::sharedManager();
    // Until this reset, repeated calls yield one and the same manager. After it, the next call has
    // to build a new one.
    AFBackupTestSeams::resetSharedState();
    EXPECT_NE(AFBackupManager::sharedManager(), shared);
}

// A finished run stores date and size in the preferences, and a second manager stands in for a
// restart of the program. The run's status must not survive that, so the reloaded item is idle
// even though its backup completed.
TEST_F(BackupManagerFixture, StatusRoundTripKeepsDatesAndSizesButNotStatuses)
{
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypeDocuments})));
    ASSERT_TRUE(waitAllDone());
    const QDateTime date = item(4)->lastBackupDate();
    const std::optional<qint64> size = item(4)->totalSize();
    // Both values must be present before the comparison, or an empty date and size would match an
    // equally empty reloaded item and prove nothing.
    ASSERT_TRUE(date.isValid());
    ASSERT_TRUE(size);

    const auto reloaded = makeManager();
    const AFBackupItemPtr documents = reloaded->backupItems().at(4);
    // Only whole seconds are compared, so 5999 ms and 5000 ms both count as 5 and a stored date
    // may lose its milliseconds.
    EXPECT_EQ(documents->lastBackupDate().toMSecsSinceEpoch() / 1000, date.toMSecsSinceEpoch() / 1000);
    EXPECT_EQ(documents->totalSize(), size);
    EXPECT_EQ(documents->status(), AFBackupItemStatusIdle);
    EXPECT_EQ(reloaded->statusForBackupType(4), AFBackupItemStatusIdle);
    EXPECT_EQ(reloaded->lastBackupDateForType(4), documents->lastBackupDate());
    // Never backed up: saved with size 0 and no date, read back as no size ("--"), not 0.
    EXPECT_FALSE(reloaded->backupItems().at(1)->totalSize());
    EXPECT_EQ(reloaded->backupItems().at(1)->formattedSize(), QStringLiteral("--"));
    EXPECT_FALSE(reloaded->backupSizeForType(1));
    // No managed item of type 7: the number 0.
    EXPECT_EQ(reloaded->backupSizeForType(7), 0);
    EXPECT_FALSE(reloaded->lastBackupDateForType(7).isValid());

    // `size` is optional because "no size" and "size 0" are different results: `std::nullopt`
    // equals only another empty value, never 0.
    struct Row {
        const char *label;
        QVariantMap entry;
        bool hasDate;
        std::optional<qint64> size;
    };
    const QDateTime then = QDateTime::currentDateTimeUtc().addDays(-2);
    // A size of 0 is kept only when a date stands beside it, since that means an empty backup
    // really took place. A nonzero size such as 5 is kept even without a date, and a text in the
    // date field is dropped without losing the size of 9.
    const Row rows[] = {
        {"size 0 with a date stays 0", {{QStringLiteral("lastBackupDate"), then}, {QStringLiteral("totalSize"), 0}}, true, 0},
        {"size without a date", {{QStringLiteral("totalSize"), 5}}, false, 5},
        {"no size at all", {{QStringLiteral("lastBackupDate"), then}}, true, std::nullopt},
        {"a date that is no date", {{QStringLiteral("lastBackupDate"), QStringLiteral("yesterday")}, {QStringLiteral("totalSize"), 9}}, false, 9},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // This replaces the whole status record, so nothing from the previous row is left when the
        // next manager is built.
        defaults().setObject(QVariantMap{{QStringLiteral("backup_3"), row.entry}}, QStringLiteral("AFBackupStatus"));
        const auto m = makeManager();
        EXPECT_EQ(m->backupItems().at(3)->lastBackupDate().isValid(), row.hasDate);
        EXPECT_EQ(m->backupItems().at(3)->totalSize(), row.size);
        EXPECT_EQ(m->backupItems().at(3)->status(), AFBackupItemStatusIdle);
    }
}

// Type 3 has only an older record, so its 777 is used. Type 5 has both kinds, and the status
// record wins in both fields: 12 instead of 888, and two days ago instead of three.
TEST_F(BackupManagerFixture, OlderHistoryRecordsAreReadAndOverridden)
{
    const QDateTime then = QDateTime::currentDateTimeUtc().addDays(-3);
    defaults().setObject(QVariantMap{{QStringLiteral("lastDate"), then}, {QStringLiteral("size"), 777}}, QStringLiteral("backup_history_3"));
    defaults().setObject(QVariantMap{{QStringLiteral("lastDate"), then}, {QStringLiteral("size"), 888}}, QStringLiteral("backup_history_5"));
    defaults().setObject(QVariantMap{{QStringLiteral("backup_5"), QVariantMap{{QStringLiteral("totalSize"), 12},
                                                                              {QStringLiteral("lastBackupDate"), then.addDays(1)}}}},
                         QStringLiteral("AFBackupStatus"));
    const auto m = makeManager();
    EXPECT_EQ(m->backupItems().at(3)->totalSize(), 777);
    EXPECT_EQ(m->backupItems().at(3)->lastBackupDate().toSecsSinceEpoch(), then.toSecsSinceEpoch());
    EXPECT_EQ(m->backupItems().at(5)->totalSize(), 12);
    EXPECT_EQ(m->backupItems().at(5)->lastBackupDate().toSecsSinceEpoch(), then.addDays(1).toSecsSinceEpoch());

    QVariantList history;
    m->fetchBackupHistoryWithCompletion([&](const QVariantList &h, const platform::OptionalError &e) {
        EXPECT_FALSE(e);
        history = h;
    });
    // The completion has already run when the call returns, so no waiting is needed. Two entries
    // come back, in type order: the five types without any record are left out.
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].toMap().value(QStringLiteral("type")).toLongLong(), 3);
    EXPECT_EQ(history[0].toMap().value(QStringLiteral("title")).toString(), QStringLiteral("QQ"));
    EXPECT_EQ(history[0].toMap().value(QStringLiteral("size")).toLongLong(), 777);
    EXPECT_EQ(history[1].toMap().value(QStringLiteral("type")).toLongLong(), 5);
}

// A kind is due when its last backup is more than a week old or when it has none. The 6 and 8 days
// used below lie on either side of that limit.
TEST_F(BackupManagerFixture, AutomaticBackupRunsTheKindsThatAreDue)
{
    EXPECT_EQ(manager->autoBackupInterval(), 86400);
    manager->setAutoBackupInterval(3600);
    EXPECT_EQ(manager->autoBackupInterval(), 3600);
    // Zero is not taken as an interval but brings back the default of 86400.
    manager->setAutoBackupInterval(0);
    EXPECT_EQ(manager->autoBackupInterval(), 86400);
    EXPECT_FALSE(manager->isAutoBackupEnabled());
    EXPECT_FALSE(manager->isAutoBackupTimerScheduled()); // not started at creation

    // Everything backed up within the week: nothing to do.
    for (const AFBackupItemPtr &i : manager->backupItems())
        i->setLastBackupDate(QDateTime::currentDateTimeUtc().addDays(-6));
    manager->performAutoBackup();
    EXPECT_FALSE(manager->isBackingUp());

    // Music is due: it alone runs, whatever else is selected.
    item(5)->setLastBackupDate(QDateTime::currentDateTimeUtc().addDays(-8));
    item(0)->setSelected(true);
    manager->performAutoBackup();
    ASSERT_TRUE(manager->isBackingUp());
    EXPECT_EQ(manager->currentBackupItem(), item(5));
    EXPECT_EQ(item(0)->status(), AFBackupItemStatusIdle);
    ASSERT_TRUE(waitAllDone());
    // The recorder holds this single run, which also shows that the earlier call with nothing due
    // reported nothing.
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("complete 5"), QStringLiteral("all done")}));

    // The timer starts a run by itself.
    item(2)->setLastBackupDate(QDateTime());
    // The short interval is set before the timer is switched on, so the wait below doesn't depend
    // on the default of 86400.
    manager->setAutoBackupInterval(0.05);
    manager->setAutoBackupEnabled(true);
    EXPECT_TRUE(manager->isAutoBackupEnabled());
    EXPECT_TRUE(manager->isAutoBackupTimerScheduled());
    ASSERT_TRUE(tests::spinUntil([&] { return manager->isBackingUp(); }));
    EXPECT_EQ(manager->currentBackupItem(), item(2));
    // The timer goes off before the run is cancelled. Item 2 still has no date, so a live timer
    // could start it again straight away.
    manager->setAutoBackupEnabled(false);
    EXPECT_FALSE(manager->isAutoBackupTimerScheduled());
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("AFAutoBackupEnabled")));
    manager->cancelBackup();
}

TEST_F(BackupManagerFixture, ExportImportAndFolderRecords)
{
    // The export rows below are built from this contact, which has no phone number and no address.
    backup().addContact(QStringLiteral("1001"),
                        QJsonObject{{QStringLiteral("name"), QJsonObject{{QStringLiteral("first"), QStringLiteral("Lei")},
                                                                         {QStringLiteral("last"), QStringLiteral("Li")}}}});
    struct Row {
        const char *format;
        QByteArray start;
    };
    // An empty format means vCard. The same name appears as "Li;Lei" there, family name first, but
    // as "Lei,Li" in CSV, where the two trailing commas are the empty tel and email columns. Just
    // the start of each file is compared.
    const Row rows[] = {{"", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Li;Lei"}, {"csv", "first,last,tel,email\r\nLei,Li,,"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.format);
        const QString path = platform::homeDirectory() + QStringLiteral("/export.") + QString::fromLatin1(row.format);
        // The empty optional means "no answer yet", which a plain bool could not tell from a
        // failure.
        std::optional<bool> ok;
        manager->exportContactsToFile(path, QString::fromLatin1(row.format), [&](bool success, const platform::OptionalError &e) {
            EXPECT_FALSE(e);
            ok = success;
        });
        // The answer arrives through the event loop. Waiting here also keeps `ok` alive while the
        // callback holds a reference to it.
        ASSERT_TRUE(tests::spinUntil([&] { return ok.has_value(); }));
        EXPECT_TRUE(*ok);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith(row.start));
    }
    // A failed export writes nothing.
    tree->script(QStringLiteral("/app/1.1/web/1.2/contact/export"), standin::ScriptedReply{500, "no", {}, 1});
    std::optional<bool> exported;
    platform::OptionalError exportError;
    const QString failedPath = platform::homeDirectory() + QStringLiteral("/failed.vcf");
    manager->exportContactsToFile(failedPath, QString(), [&](bool ok, const platform::OptionalError &e) {
        exported = ok;
        exportError = e;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return exported.has_value(); }));
    EXPECT_FALSE(*exported);
    ASSERT_TRUE(exportError);
    // The server's 500 reaches the caller as this code together with `false`.
    EXPECT_EQ(exportError->code, 1002);
    EXPECT_FALSE(QFile::exists(failedPath));

    // Import: the extension in lower case as the format.
    const QString book = platform::homeDirectory() + QStringLiteral("/Book.VCF");
    {
        // The inner block closes the file at its end, so the cards are on disk before the import
        // reads them.
        QFile file(book);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(vcards(2));
    }
    std::optional<qint64> count;
    manager->importContactsFromFile(book, [&](bool ok, qint64 n, const platform::OptionalError &e) {
        EXPECT_TRUE(ok);
        EXPECT_FALSE(e);
        count = n;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return count.has_value(); }));
    EXPECT_EQ(*count, 2);
    // The upload carries a fixed base name with the lower-case extension, so "Book.VCF" is sent as
    // "contacts.vcf".
    EXPECT_TRUE(requests(QStringLiteral("/app/1.1/web/1.2/contact/import")).last().body.contains("filename=\"contacts.vcf\""));
    // An unreadable file answers at once.
    bool answered = false;
    manager->importContactsFromFile(platform::homeDirectory() + QStringLiteral("/missing.vcf"),
                                    [&](bool ok, qint64 n, const platform::OptionalError &e) {
                                        answered = true;
                                        EXPECT_FALSE(ok);
                                        EXPECT_EQ(n, 0);
                                        // An assertion inside a lambda leaves just the lambda. It
                                        // still keeps the lines below from reading an absent
                                        // error.
                                        ASSERT_TRUE(e);
                                        EXPECT_EQ(e->domain, QStringLiteral("AFBackupManager"));
                                        EXPECT_EQ(e->code, -1);
                                        EXPECT_EQ(e->localizedDescription, QStringLiteral("无法读取文件"));
                                    });
    EXPECT_TRUE(answered);

    // A folder record names this computer, spaces as "_".
    std::optional<bool> recorded;
    // Taken before the call as a lower bound. It is rounded down in the comparison, so a timestamp
    // in whole seconds passes too: with 100.9 here, a record stamped 100 is accepted.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // "&" and "+" have a meaning of their own in form data, where they separate fields and stand
    // for a space. The path must come back unchanged, so both have to be escaped on the way.
    manager->backupFolder(QStringLiteral("/home/me/A&B+C"), [&](bool ok, const platform::OptionalError &e) {
        EXPECT_FALSE(e);
        recorded = ok;
    });
    ASSERT_TRUE(tests::spinUntil([&] { return recorded.has_value(); }));
    EXPECT_TRUE(*recorded);
    const QList<QJsonObject> records = backup().folderRecords(QStringLiteral("1001"));
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value(QStringLiteral("device_id")).toString(), QStringLiteral("My_Mac"));
    EXPECT_EQ(records[0].value(QStringLiteral("path")).toString(), QStringLiteral("/home/me/A&B+C"));
    EXPECT_GE(records[0].value(QStringLiteral("timestamp")).toDouble(), std::floor(before));
}

// Each space turns into one "_", without merging or trimming, so "a  b " becomes "a__b_". An empty
// name gives "macOS", so the identifier is not left empty.
TEST(BackupManagerNames, DeviceIdentifierOfTheComputerName)
{
    struct Row {
        const char *name;
        const char *identifier;
    };
    const Row rows[] = {{"My Mac", "My_Mac"}, {"", "macOS"}, {"a  b ", "a__b_"}, {"studio", "studio"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AFBackupManager::deviceIdentifierForComputerName(QString::fromUtf8(row.name)), QString::fromUtf8(row.identifier));
    }
}

TEST_F(BackupManagerFixture, AlbumsAndTheOperationsThatAnswerAtOnce)
{
    backup().addAlbum(QStringLiteral("1001"), QStringLiteral("家庭"));
    std::optional<QVariantList> albums;
    manager->fetchPhotoAlbumsWithCompletion([&](const std::optional<QVariantList> &l, const platform::OptionalError &e) {
        EXPECT_FALSE(e);
        // A missing list is turned into one with a single text entry. The wait then ends in that
        // case too, and the name check fails because a text has no "name".
        albums = l.value_or(QVariantList{QStringLiteral("error")});
    });
    ASSERT_TRUE(tests::spinUntil([&] { return albums.has_value(); }));
    ASSERT_EQ(albums->size(), 1);
    EXPECT_EQ(albums->first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("家庭"));

    // Both flags turn true only if the callback runs within the call and brings an empty result.
    // For devices, a missing list is not enough: `l` must hold a list.
    bool devices = false, statistics = false;
    manager->fetchBackupDevicesWithCompletion([&](const std::optional<QVariantList> &l, const platform::OptionalError &) {
        devices = l && l->isEmpty();
    });
    manager->fetchWechatBackupStatisticsWithCompletion([&](const QVariantMap &m, const platform::OptionalError &) { statistics = m.isEmpty(); });
    EXPECT_TRUE(devices);
    EXPECT_TRUE(statistics);
}
