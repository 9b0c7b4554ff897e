// The backup manager's runs over the stand-in service: the contacts backup step by step, the
// denied and failing cases, the photo library, simulated kinds, pause, resume, cancel and refused
// starts.
#include "tests/backup/backup_manager_fixture.h"

#include "platform/user_defaults.h"
#include "tests/support/qstring_printer.h"

#include <QJsonArray>
#include <QJsonObject>

using tests::BackupEvent;
using tests::BackupManagerFixture;
using namespace std::chrono_literals;

namespace {

// Used both to count the add requests and to plant failing replies for them.
const QString kRunsAddContactPath = QStringLiteral("/app/1.1/web/1.2/upload/web_add_contact");

// Compares two progress sequences value by value and in order. The sizes are checked first with a
// fatal assertion, which prints the values received and keeps the loop from reading past the
// shorter list.
void expectValues(const QList<double> &actual, const QList<double> &expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << "got " << QStringList([&] {
        QStringList s;
        for (double v : actual)
            s << QString::number(v);
        return s;
    }()).join(QLatin1Char(' ')).toStdString();
    // Steps such as 0.1 and 0.3 have no exact binary form, so the values are compared within a
    // small tolerance.
    for (qsizetype i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-9) << "value " << i;
}

// The progress of a simulated kind: a report at the start and then ten equal steps.
const QList<double> kElevenSteps{0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0};

} // namespace

TEST_F(BackupManagerFixture, ContactsAreSentOneByOneAndTheStatusIsRecorded)
{
    // This card and the two from vcards make three contacts. Its given name contains & and +,
    // which have to survive the form encoding of the upload.
    writeContactsFile(QStringLiteral("book.vcf"),
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Wang;A&B+C;;;\r\nTEL;TYPE=CELL:+86 138\r\nEMAIL;TYPE=WORK:a@b.c\r\nEND:VCARD\r\n"
                      + vcards(2));
    // Taken before the start so that the date of the backup can be checked without knowing the
    // exact moment.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypeContacts})));
    // Nothing has run the main loop since the start, so these two states are set by
    // startBackupWithItems itself.
    EXPECT_TRUE(manager->isBackingUp());
    EXPECT_EQ(item(0)->status(), AFBackupItemStatusBackingUp);
    ASSERT_TRUE(waitAllDone());

    // The steps up to 0.7 come before the upload. The remaining 0.3 is shared by the contacts:
    // with three of them each answer adds 0.1, giving 0.8, 0.9 and 1.0.
    expectValues(recorder->progressOf(0), {0.1, 0.3, 0.5, 0.7, 0.8, 0.9, 1.0});
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("complete 0"), QStringLiteral("all done")}));
    EXPECT_TRUE(recorder->everyEventOnMain());
    EXPECT_FALSE(manager->isBackingUp());
    EXPECT_EQ(item(0)->status(), AFBackupItemStatusCompleted);
    // The size is counted as 1024 bytes for each contact: 3 * 1024 = 3072.
    EXPECT_EQ(item(0)->totalSize(), 3072);
    EXPECT_GE(item(0)->lastBackupDate(), before);
    // The last item stays the current one after the run has ended.
    EXPECT_EQ(manager->currentBackupItem(), item(0));
    EXPECT_DOUBLE_EQ(manager->overallProgress(), 1.0);

    // One add request per contact; the first one read back as typed.
    EXPECT_EQ(requests(kRunsAddContactPath).size(), 3);
    // The lookup below goes by last name and so does not depend on the order in which the uploads
    // were stored.
    const QList<QJsonObject> stored = backup().contacts(QStringLiteral("1001"));
    ASSERT_EQ(stored.size(), 3);
    const auto first = std::find_if(stored.cbegin(), stored.cend(), [](const QJsonObject &c) {
        return c.value(QStringLiteral("name")).toObject().value(QStringLiteral("last")).toString() == QStringLiteral("Wang");
    });
    ASSERT_NE(first, stored.cend());
    EXPECT_EQ(first->value(QStringLiteral("name")).toObject().value(QStringLiteral("first")).toString(), QStringLiteral("A&B+C"));
    const QJsonObject property = first->value(QStringLiteral("property")).toObject();
    // The TYPE of a vCard line becomes a label: CELL gives 手机 here and WORK gives 工作 for the mail
    // address below.
    EXPECT_EQ(property.value(QStringLiteral("tel")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("手机")}, {QStringLiteral("value"), QStringLiteral("+86 138")}}}));
    EXPECT_EQ(property.value(QStringLiteral("email")).toArray(),
              (QJsonArray{QJsonObject{{QStringLiteral("label"), QStringLiteral("工作")}, {QStringLiteral("value"), QStringLiteral("a@b.c")}}}));

    // The status record: every managed kind, a date only where there is one.
    const QVariantMap status = platform::UserDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("AFBackupStatus"));
    EXPECT_EQ(status.size(), 7);
    // The entries are keyed by backup_ and the number of the kind.
    const QVariantMap contacts = status.value(QStringLiteral("backup_0")).toMap();
    EXPECT_EQ(contacts.value(QStringLiteral("totalSize")).toLongLong(), 3072);
    EXPECT_EQ(contacts.value(QStringLiteral("status")).toLongLong(), AFBackupItemStatusCompleted);
    // Compared in whole seconds, so milliseconds lost in storing do not matter.
    EXPECT_EQ(contacts.value(QStringLiteral("lastBackupDate")).toDateTime().toSecsSinceEpoch(), item(0)->lastBackupDate().toSecsSinceEpoch());
    const QVariantMap video = status.value(QStringLiteral("backup_6")).toMap();
    EXPECT_FALSE(video.contains(QStringLiteral("lastBackupDate")));
    // The video was not part of the run. Its missing size is written as 0, while its missing date
    // is left out.
    EXPECT_EQ(video.value(QStringLiteral("totalSize")).toLongLong(), 0);
}

TEST_F(BackupManagerFixture, AnEmptyAddressBookCompletesWithoutANewDate)
{
    // An existing but empty folder means access without contacts. Without the folder access counts
    // as denied, as in the next test.
    QDir().mkpath(contactsFolder());
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypeContacts})));
    ASSERT_TRUE(waitAllDone());
    // With nothing to upload the progress ends at 0.7, and the item still completes.
    expectValues(recorder->progressOf(0), {0.1, 0.3, 0.5, 0.7});
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("complete 0"), QStringLiteral("all done")}));
    EXPECT_FALSE(item(0)->lastBackupDate().isValid());
    EXPECT_FALSE(item(0)->totalSize());
    EXPECT_TRUE(requests(kRunsAddContactPath).isEmpty());
}

TEST_F(BackupManagerFixture, DeniedContactsFailAndTheRunGoesOn)
{
    // The contacts folder is not created here, which is what makes the access denied.
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypeContacts, AFBackupTypeDocuments})));
    ASSERT_TRUE(waitAllDone());
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("fail 0"), QStringLiteral("complete 4"), QStringLiteral("all done")}));
    const auto failure = std::find_if(recorder->events.cbegin(), recorder->events.cend(),
                                      [](const BackupEvent &e) { return e.kind == BackupEvent::Fail; });
    // Fatal, because the error is dereferenced in the lines below.
    ASSERT_TRUE(failure->error);
    EXPECT_EQ(failure->error->domain, QStringLiteral("AFBackupManager"));
    EXPECT_EQ(failure->error->code, -1);
    EXPECT_EQ(failure->error->localizedDescription, QStringLiteral("通讯录访问权限被拒绝"));
    // The denial comes after the first step, so 0.1 is the only progress reported, and the failed
    // item keeps that value.
    expectValues(recorder->progressOf(0), {0.1});
    expectValues(recorder->progressOf(4), kElevenSteps);
    EXPECT_EQ(item(0)->status(), AFBackupItemStatusFailed);
    EXPECT_NEAR(item(0)->progress(), 0.1, 1e-9);
    EXPECT_EQ(item(4)->status(), AFBackupItemStatusCompleted);
    ASSERT_TRUE(item(4)->totalSize());
    EXPECT_GE(*item(4)->totalSize(), 0);
    // The size of a simulated kind is not fixed, so only its range is checked: from 0 up to but
    // not including 100 * 1024 * 1024 bytes.
    EXPECT_LT(*item(4)->totalSize(), 104857600);
    EXPECT_TRUE(item(4)->lastBackupDate().isValid());
    EXPECT_TRUE(recorder->everyEventOnMain());
}

TEST_F(BackupManagerFixture, AFailedUploadFailsTheContactsBackup)
{
    writeContactsFile(QStringLiteral("three.vcf"), vcards(3));
    tree->script(kRunsAddContactPath, standin::ScriptedReply{500, "busy", {}, 1, 0ms, 1});
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypeContacts})));
    ASSERT_TRUE(waitAllDone());
    // Every answer is counted; the failure comes once all have answered.
    expectValues(recorder->progressOf(0), {0.1, 0.3, 0.5, 0.7, 0.8, 0.9, 1.0});
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("fail 0"), QStringLiteral("all done")}));
    // The last event is "all done", so the failure is the one before it.
    const BackupEvent failure = recorder->events.at(recorder->events.size() - 2);
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->domain, QStringLiteral("com.halvern.error"));
    EXPECT_EQ(failure.error->code, 1002);
    EXPECT_EQ(item(0)->status(), AFBackupItemStatusFailed);
    EXPECT_FALSE(item(0)->lastBackupDate().isValid());
    EXPECT_FALSE(item(0)->totalSize());
    // The only item failed, and so no status record was written.
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().hasKey(QStringLiteral("AFBackupStatus")));
    // The two contacts that were accepted stay stored; the failure does not take them back.
    EXPECT_EQ(backup().contacts(QStringLiteral("1001")).size(), 2);

    // A refusal in the reply's envelope fails it the same way.
    recorder->events.clear();
    // This time the HTTP status is 200 and the refusal is in the body. Its message becomes the
    // description of the error.
    tree->script(kRunsAddContactPath, standin::ScriptedReply{200, R"({"state":0,"code":4001,"message":"满了"})", {}, 1});
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypeContacts})));
    ASSERT_TRUE(waitAllDone());
    ASSERT_EQ(recorder->outcomes().first(), QStringLiteral("fail 0"));
    EXPECT_EQ(recorder->events.at(recorder->events.size() - 2).error->localizedDescription, QStringLiteral("满了"));
}

TEST_F(BackupManagerFixture, PhotosNeedThePicturesFolder)
{
    // Points the pictures folder into the test's home directory, where it does not exist yet. The
    // first run therefore fails for lack of access.
    qputenv("XDG_PICTURES_DIR", (platform::homeDirectory() + QStringLiteral("/Pictures")).toUtf8());
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypePhotos})));
    ASSERT_TRUE(waitAllDone());
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("fail 1"), QStringLiteral("all done")}));
    EXPECT_EQ(recorder->events.at(recorder->events.size() - 2).error->localizedDescription, QStringLiteral("相册访问权限被拒绝"));

    // Creating the folder is the only change before the second run, so it alone decides whether
    // access is granted.
    QDir().mkpath(platform::picturesDirectory());
    recorder->events.clear();
    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypePhotos})));
    ASSERT_TRUE(waitAllDone());
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("complete 1"), QStringLiteral("all done")}));
    // The access check reports 0.1, then the simulated steps begin again at 0.0, so the progress
    // goes back once.
    expectValues(recorder->progressOf(1), QList<double>{0.1} + kElevenSteps);
    // The environment belongs to the whole process and would otherwise carry over into later
    // tests.
    qunsetenv("XDG_PICTURES_DIR");
}

TEST_F(BackupManagerFixture, PauseKeepsTheItemAndResumeRunsItAgain)
{
    const auto items = select({AFBackupTypeDocuments, AFBackupTypeMusic});
    bool paused = false;
    recorder->onEvent = [&](const BackupEvent &e) {
        // The steps are 0.1 apart, so the first value above 0.25 is 0.3. The flag makes this
        // happen once; without it the second pass after the resume would be paused again.
        if (!paused && e.kind == BackupEvent::Progress && e.type == 4 && e.progress > 0.25) {
            paused = true;
            manager->pauseBackup();
        }
    };
    ASSERT_TRUE(manager->startBackupWithItems(items));
    ASSERT_TRUE(tests::spinUntil([&] { return paused; }));
    const qsizetype eventsAtPause = recorder->events.size();
    tests::spinFor(150ms); // fifteen steps' time
    // No further event means that a step already scheduled at the moment of the pause is dropped
    // too.
    EXPECT_EQ(recorder->events.size(), eventsAtPause);
    EXPECT_TRUE(manager->isPaused());
    // A paused run is still a run.
    EXPECT_TRUE(manager->isBackingUp());
    EXPECT_EQ(item(4)->status(), AFBackupItemStatusPaused);
    EXPECT_NEAR(item(4)->progress(), 0.3, 1e-9);
    // The waiting item has been marked as backing up since the start, although its own steps have
    // not begun.
    EXPECT_EQ(item(5)->status(), AFBackupItemStatusBackingUp);
    // The mean over both items: (0.3 + 0) / 2 = 0.15.
    EXPECT_NEAR(manager->overallProgress(), 0.15, 1e-9);

    manager->resumeBackup();
    EXPECT_FALSE(manager->isPaused());
    EXPECT_EQ(item(4)->status(), AFBackupItemStatusBackingUp);
    ASSERT_TRUE(waitAllDone());
    // The documents ran again from the start, then the music.
    expectValues(recorder->progressOf(4), QList<double>{0.0, 0.1, 0.2, 0.3} + kElevenSteps);
    expectValues(recorder->progressOf(5), kElevenSteps);
    EXPECT_EQ(recorder->outcomes(),
              (QStringList{QStringLiteral("complete 4"), QStringLiteral("complete 5"), QStringLiteral("all done")}));
}

TEST_F(BackupManagerFixture, CancelStopsEverythingSilently)
{
    const auto items = select({AFBackupTypeDocuments, AFBackupTypeMusic});
    bool cancelled = false;
    recorder->onEvent = [&](const BackupEvent &e) {
        // Fires at 0.2, in the middle of the documents, while the music is still waiting.
        if (!cancelled && e.kind == BackupEvent::Progress && e.progress > 0.15) {
            cancelled = true;
            manager->cancelBackup();
        }
    };
    ASSERT_TRUE(manager->startBackupWithItems(items));
    ASSERT_TRUE(tests::spinUntil([&] { return cancelled; }));
    const qsizetype eventsAtCancel = recorder->events.size();
    tests::spinFor(200ms);
    // Cancelling reports neither a failure nor "all done", so a caller gets no closing event to
    // wait for.
    EXPECT_EQ(recorder->events.size(), eventsAtCancel);
    EXPECT_FALSE(manager->isBackingUp());
    EXPECT_TRUE(manager->activeBackupQueue().isEmpty());
    // The queue is emptied, but the current item stays set to the one that was interrupted.
    EXPECT_EQ(manager->currentBackupItem(), item(4));
    // Both the interrupted and the waiting item go back to idle with no progress and no date.
    for (qint64 type : {4, 5}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(item(type)->status(), AFBackupItemStatusIdle);
        EXPECT_EQ(item(type)->progress(), 0.0);
        EXPECT_FALSE(item(type)->lastBackupDate().isValid());
    }
    // Pause and resume outside a run change nothing.
    manager->pauseBackup();
    EXPECT_FALSE(manager->isPaused());
    EXPECT_EQ(item(4)->status(), AFBackupItemStatusIdle);
}

TEST_F(BackupManagerFixture, OverallProgressCountsTheWaitingItems)
{
    EXPECT_EQ(manager->overallProgress(), 0.0);
    // The order of this list decides the order of the run, not the numbers of the kinds: video is
    // 6, music 5 and documents 4.
    const auto items = select({AFBackupTypeVideo, AFBackupTypeMusic, AFBackupTypeDocuments});
    std::optional<double> overall;
    recorder->onEvent = [&](const BackupEvent &e) {
        // The first value above 0.55 is 0.6. Pausing inside the event keeps the progress still
        // while the rest of the test looks at it.
        if (!overall && e.kind == BackupEvent::Progress && e.progress > 0.55) {
            manager->pauseBackup();
            overall = manager->overallProgress();
        }
    };
    ASSERT_TRUE(manager->startBackupWithItems(items));
    ASSERT_TRUE(tests::spinUntil([&] { return overall.has_value(); }));
    EXPECT_EQ(manager->currentBackupItem(), item(6));
    // The queue holds only the waiting items; the current one has already been taken out.
    EXPECT_EQ(manager->activeBackupQueue(), (QList<AFBackupItemPtr>{item(5), item(4)}));
    // Waiting items count as 0, so the result is (0.6 + 0 + 0) / 3 = 0.2.
    EXPECT_NEAR(*overall, 0.2, 1e-9);
    // Ends the paused run so that none is left open when the test finishes.
    manager->cancelBackup();
}

TEST_F(BackupManagerFixture, StartsDuringARunAreRefused)
{
    // Nothing selected: no run, no message.
    EXPECT_FALSE(manager->startBackupWithItems(select({})));
    // An empty selection leaves the manager as it was, so the start that follows is accepted.
    EXPECT_FALSE(manager->isBackingUp());

    ASSERT_TRUE(manager->startBackupWithItems(select({AFBackupTypeDocuments})));
    // Selected first, so that the refusal is due to the run in progress and not to an item that is
    // not selected.
    item(5)->setSelected(true);
    EXPECT_FALSE(manager->startBackupWithItems({item(5)}));
    EXPECT_EQ(item(5)->status(), AFBackupItemStatusIdle);
    // The refused item is not queued for later either, and the documents stay the current item.
    EXPECT_TRUE(manager->activeBackupQueue().isEmpty());
    EXPECT_EQ(manager->currentBackupItem(), item(4));

    // The three shortcuts share one signature, so a pointer to the method lets a single loop check
    // them.
    struct Shortcut {
        const char *label;
        void (AFBackupManager::*call)(const AFBackupManager::BoolCompletion &);
    };
    const Shortcut shortcuts[] = {{"contacts", &AFBackupManager::backupContactsWithCompletion},
                                  {"photos", &AFBackupManager::backupPhotosWithCompletion},
                                  {"WeChat", &AFBackupManager::backupWechatFilesWithCompletion}};
    for (const Shortcut &s : shortcuts) {
        SCOPED_TRACE(s.label);
        // There is no waiting before the answer is read: a refusal has to arrive before the
        // shortcut returns.
        std::optional<bool> answer;
        platform::OptionalError error;
        (manager.get()->*s.call)([&](bool ok, const platform::OptionalError &e) {
            answer = ok;
            error = e;
        });
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, QStringLiteral("AFBackupManager"));
        EXPECT_EQ(error->code, -1);
        EXPECT_EQ(error->localizedDescription, QStringLiteral("备份正在进行中"));
    }
    ASSERT_TRUE(waitAllDone());
    // The refused starts left no trace in the running backup, which ends with its own item only.
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("complete 4"), QStringLiteral("all done")}));

    // Once the run is over a shortcut starts its own item, which is not a managed one.
    recorder->events.clear();
    std::optional<bool> answer;
    manager->backupWechatFilesWithCompletion([&](bool ok, const platform::OptionalError &) { answer = ok; });
    // The answer true comes back at once, while the run is still going on. It reports that the
    // backup has started, not that it has finished.
    EXPECT_EQ(answer, true);
    ASSERT_TRUE(manager->isBackingUp());
    // The item has the same kind as the managed one but is a different object, so the managed item
    // gets no date when the run completes.
    EXPECT_NE(manager->currentBackupItem(), item(2));
    EXPECT_EQ(manager->currentBackupItem()->type(), 2);
    ASSERT_TRUE(waitAllDone());
    EXPECT_EQ(recorder->outcomes(), (QStringList{QStringLiteral("complete 2"), QStringLiteral("all done")}));
    EXPECT_FALSE(item(2)->lastBackupDate().isValid());
}
