// The checked task folders of the resume store: what the first look accepts and refuses, that a
// folder remembered as checked is refused once it has been swapped for a link leading out, and the
// loads that a folder made by the store lets it answer without a look.
#include "tests/support/main_loop.h"
#include "tests/support/temp_home.h"
#include "upload/AFUploadEngine.h"
#include "upload/AFUploadResumeFolders.h"
#include "upload/AFUploadResumeManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace {

// Gives each test its own temporary directory with two sibling folders, root() and outside(). A
// link from one to the other therefore leaves the root that ResumeFolders guards, yet everything
// is still cleaned up with the directory.
class ResumeFoldersTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs with an empty m_base.
        ASSERT_TRUE(m_dir.isValid());
        // Paths as the safe-path helper gives them: with the links of the temporary folder resolved.
        m_base = QFileInfo(m_dir.path()).canonicalFilePath();
        ASSERT_TRUE(QDir().mkpath(root()));
        ASSERT_TRUE(QDir().mkpath(outside()));
    }
    QString root() const { return m_base + QStringLiteral("/root"); }
    QString outside() const { return m_base + QStringLiteral("/outside"); }
    QString inRoot(const QString &name) const { return root() + QLatin1Char('/') + name; }
    // Leaves a one-byte file at the path. The assertion ends only this helper when it fails; the
    // calling test is marked failed but carries on.
    static void touch(const QString &path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    // The target comes first and the place of the link second. The target need not exist, which is
    // how the tests make dangling links.
    static void link(const QString &target, const QString &at) { ASSERT_TRUE(QFile::link(target, at)) << at.toStdString(); }

    QTemporaryDir m_dir;
    QString m_base;
};

TEST_F(ResumeFoldersTest, TheFirstLookAcceptsFoldersInsideTheRootAndRefusesTheRest)
{
    struct Case {
        const char *what;
        QString name;
        bool create;
        std::function<void(ResumeFoldersTest &)> prepare;
        bool accepted;
        bool isFolderAfter; // a folder (or a link to one) stands at <root>/<name> afterwards
        // Defaults to empty so that rows can leave it out; only the link to a folder inside needs
        // it.
        QString entryFolder = {}; // where an entry's path leads, when not <root>/<name>
    };
    // With create set, the refused rows also show that nothing was made: "a/b" leaves no folder
    // behind. Two refused rows still expect a folder afterwards: ".." names the parent of the
    // root, and "escape" is a link to a folder that does exist.
    const QList<Case> cases{
        {"missing, created", QStringLiteral("made"), true, {}, true, true},
        {"missing, only named", QStringLiteral("named"), false, {}, true, false},
        {"existing folder", QStringLiteral("there"), false, [](ResumeFoldersTest &t) { QDir().mkpath(t.inRoot(QStringLiteral("there"))); }, true, true},
        {"link to a folder inside", QStringLiteral("alias"), true,
         [](ResumeFoldersTest &t) {
             QDir().mkpath(t.inRoot(QStringLiteral("real")));
             link(t.inRoot(QStringLiteral("real")), t.inRoot(QStringLiteral("alias")));
         },
         true, true, QStringLiteral("real")},
        {"link leading outside", QStringLiteral("escape"), true, [](ResumeFoldersTest &t) { link(t.outside(), t.inRoot(QStringLiteral("escape"))); }, false, true},
        {"dangling link", QStringLiteral("dangling"), true, [](ResumeFoldersTest &t) { link(t.inRoot(QStringLiteral("none")), t.inRoot(QStringLiteral("dangling"))); }, false, false},
        {"empty name", QString(), true, {}, false, false},
        {"dot-dot", QStringLiteral(".."), true, {}, false, true},
        {"separator", QStringLiteral("a/b"), true, {}, false, false},
        {"control character", QStringLiteral("a\nb"), true, {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that need no preparation hold an empty std::function, and calling that would throw.
        if (c.prepare)
            c.prepare(*this);
        // A new object for each row, so nothing remembered from an earlier row can answer. The
        // root on disk is shared, which is why each row uses its own name.
        afupload::ResumeFolders folders(root());
        // Twice: the second answer may come from what the first one remembered.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const std::optional<QString> path = folders.folder(c.name, c.create);
            EXPECT_EQ(path.has_value(), c.accepted);
            if (path) {
                // folder() gives the path as named, even through a link, while entry() below gives
                // the resolved one. For "alias", folder() answers <root>/alias and entry() answers
                // <root>/real/r.resumedata.
                EXPECT_EQ(*path, inRoot(c.name));
            }
            // The entry is judged like its folder. For "named", neither call may create anything,
            // yet both still answer with a path, because a folder that is merely missing is no
            // reason to refuse.
            const std::optional<afupload::ResumeFolders::Entry> entry = folders.entry(c.name, QStringLiteral("r.resumedata"), c.create);
            EXPECT_EQ(entry.has_value(), c.accepted);
            if (entry) {
                EXPECT_EQ(entry->path, inRoot(c.entryFolder.isEmpty() ? c.name : c.entryFolder) + QStringLiteral("/r.resumedata"));
                // No row writes r.resumedata, so an accepted entry must be reported as absent;
                // asking for it must not create it either.
                EXPECT_FALSE(entry->exists);
            }
        }
        // An empty name would turn the path into the root itself, which is a folder, and the check
        // would say nothing about the refused name.
        if (!c.name.isEmpty()) {
            EXPECT_EQ(QFileInfo(inRoot(c.name)).isDir(), c.isFolderAfter);
        }
    }
    // The folder that the first row had made must not be readable by group or others, whatever the
    // umask of the test run allows.
    EXPECT_EQ(QFileInfo(inRoot(QStringLiteral("made"))).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    // The "escape" row asked for creation through a link to this folder, so it must still be
    // empty.
    EXPECT_TRUE(QDir(outside()).isEmpty());
}

TEST_F(ResumeFoldersTest, AnEntryIsFoundWhenThereAndRefusedWhenItLeadsOutOfItsFolder)
{
    // Made directly on disk and not by the store, so the folder has to pass the check of an
    // existing one.
    QDir().mkpath(inRoot(QStringLiteral("task")));
    touch(outside() + QStringLiteral("/secret"));
    touch(inRoot(QStringLiteral("task/plain")));
    // The target exists, so a refusal can only come from where the link leads and not from a
    // missing file.
    link(outside() + QStringLiteral("/secret"), inRoot(QStringLiteral("task/out")));
    link(inRoot(QStringLiteral("task/plain")), inRoot(QStringLiteral("task/in")));
    link(inRoot(QStringLiteral("task/none")), inRoot(QStringLiteral("task/dangling")));
    struct Case {
        QString name;
        bool accepted;
        bool exists;
    };
    // "missing" and "dangling" both have no file behind them but differ in the answer: a plain
    // free name is accepted with exists false, while a link to nothing is refused, although its
    // target would lie inside the folder.
    const QList<Case> cases{
        {QStringLiteral("plain"), true, true},
        {QStringLiteral("missing"), true, false},
        {QStringLiteral("in"), true, true},
        {QStringLiteral("out"), false, false},
        {QStringLiteral("dangling"), false, false},
        {QStringLiteral(".."), false, false},
    };
    afupload::ResumeFolders folders(root());
    // The first round checks the folder from the start, the second finds it remembered.
    for (int round = 0; round < 2; ++round) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name.toStdString() + " round " + std::to_string(round));
            const std::optional<afupload::ResumeFolders::Entry> entry = folders.entry(QStringLiteral("task"), c.name, false);
            ASSERT_EQ(entry.has_value(), c.accepted);
            if (entry) {
                // A link that stays inside the folder is accepted under its own name: "in" answers
                // task/in and not task/plain. This differs from a linked folder, whose resolved
                // path is given.
                EXPECT_EQ(entry->path, inRoot(QStringLiteral("task/")) + c.name);
                EXPECT_EQ(entry->exists, c.exists);
            }
        }
    }
}

TEST_F(ResumeFoldersTest, ARememberedFolderSwappedAfterwardsIsCheckedAgain)
{
    struct Case {
        const char *what;
        std::function<void(ResumeFoldersTest &, const QString &folder)> swap;
        bool accepted; // after the swap
        bool exists;   // the entry "r" that the original folder held, after the swap
    };
    // What counts is where the folder leads now, not whether it is the one remembered. Both links
    // to the outside are refused, while a new folder, a link that stays under the root and a
    // removed folder are accepted. In the fourth row task4 becomes task4-other with its entry, so
    // "r" is still found through the link.
    const QList<Case> cases{
        {"moved out and replaced by a link to where it went",
         [](ResumeFoldersTest &t, const QString &folder) {
             const QString moved = t.outside() + QStringLiteral("/moved");
             ASSERT_TRUE(QDir().rename(folder, moved));
             link(moved, folder);
         },
         false, false},
        {"replaced by a link to a folder outside",
         [](ResumeFoldersTest &t, const QString &folder) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             link(t.outside(), folder);
         },
         false, false},
        {"replaced by another folder",
         [](ResumeFoldersTest &, const QString &folder) {
             ASSERT_TRUE(QDir(folder).removeRecursively());
             ASSERT_TRUE(QDir().mkpath(folder));
         },
         true, false},
        {"replaced by a link to a folder inside the root that holds the entry",
         [](ResumeFoldersTest &t, const QString &folder) {
             const QString other = folder + QStringLiteral("-other");
             ASSERT_TRUE(QDir().rename(folder, other));
             link(other, folder);
         },
         true, true},
        {"removed",
         [](ResumeFoldersTest &, const QString &folder) { ASSERT_TRUE(QDir(folder).removeRecursively()); }, true, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The first row leaves its moved folder here; emptying it gives each row the same start.
        QDir(outside()).removeRecursively();
        QDir().mkpath(outside());
        // The rows get task1 to task5, because the swapped folders and links of earlier rows stay
        // in the root.
        const QString name = QStringLiteral("task%1").arg(++n);
        afupload::ResumeFolders folders(root());
        // Creation is asked for here so that the folder exists when touch() writes the entry into
        // it. The entry itself is only named by this call.
        const std::optional<afupload::ResumeFolders::Entry> before = folders.entry(name, QStringLiteral("r"), true);
        ASSERT_TRUE(before);
        touch(before->path);
        ASSERT_TRUE(folders.entry(name, QStringLiteral("r"), false)->exists); // remembered by now

        // The swap goes straight to the file system, so the object is not told and has to notice
        // it on the next call.
        c.swap(*this, inRoot(name));
        // Without creation, so that the removed folder stays removed: the answer is then a usable
        // path with exists false.
        const std::optional<afupload::ResumeFolders::Entry> after = folders.entry(name, QStringLiteral("r"), false);
        EXPECT_EQ(after.has_value(), c.accepted);
        if (after) {
            EXPECT_EQ(after->exists, c.exists);
        }
        // folder() must reach the same verdict as entry(), or a caller could still get the escaped
        // folder by asking for it alone.
        EXPECT_EQ(folders.folder(name, false).has_value(), c.accepted);
    }
}

// The numbers agree with each other, as a valid record needs: one part done, one tag, the bytes of
// one part and an upload ID, out of ten parts. A change to one of them has to be matched in the
// others.
AFUploadResumeDataPtr resumeRecord(const QString &identifier)
{
    auto record = std::make_shared<AFUploadResumeData>();
    record->taskID = identifier;
    record->fileName = QStringLiteral("f.bin");
    record->localPath = QStringLiteral("/tmp/f.bin");
    record->totalSize = 10 * AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->totalSegments = 10;
    record->segmentSize = AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->currentSegment = 1;
    record->uploadedETags = {QStringLiteral("A")};
    record->transferredBytes = AFUploadResumeData::kMinimumRecordedSegmentSize;
    record->uploadId = QStringLiteral("UP1");
    return record;
}

// A load in a task folder that the store made itself may be answered without reading the disk:
// it must still find every record saved and not removed since, under whatever identifier names
// the same file, and answer on the main queue after the call, never during it.
TEST(ResumeStoreLoadTest, ALoadFindsWhatWasSavedAndNotRemovedInAFolderTheStoreMade)
{
    const QString child = QStringLiteral("F_upload_child_a");
    struct Step {
        enum Kind { Save, Delete, NewStore } kind;
        QString identifier = {};
    };
    struct Case {
        const char *what;
        QList<Step> steps;
        QString loaded;
        bool found;
    };
    // The sixth row relies on how identifiers map to files: "F" alone is stored as main in folder
    // F, and "F_upload_child_main" names that same file. What is known about saved records must
    // therefore follow the file and not the identifier text.
    const QList<Case> cases{
        {"never saved", {}, child, false},
        {"saved", {{Step::Save, child}}, child, true},
        {"saved and removed", {{Step::Save, child}, {Step::Delete, child}}, child, false},
        {"removed and saved again", {{Step::Save, child}, {Step::Delete, child}, {Step::Save, child}}, child, true},
        {"another child saved", {{Step::Save, QStringLiteral("F_upload_child_b")}}, child, false},
        {"the same file under another identifier", {{Step::Save, QStringLiteral("F_upload_child_main")}}, QStringLiteral("F"), true},
        {"saved by an earlier store in the folder it made", {{Step::Save, child}, {Step::NewStore}}, child, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows reuse the same identifiers, so each needs a clean home: "another child saved" would
        // otherwise find the record saved two rows before.
        tests::TempHome::reset();
        AFUploadEngineStartFresh();
        // The store makes the task's folder.
        AFUploadResumeManager::sharedManager()->noteFinishedChild(QStringLiteral("F"), QStringLiteral("x"));
        for (const Step &step : c.steps) {
            // Looked up again at each step, because a NewStore step starts the engine afresh and a
            // pointer held across it could belong to the earlier store.
            const auto store = AFUploadResumeManager::sharedManager();
            // Saves and deletes are not waited for, so the load below must take account of steps
            // that may still be under way.
            if (step.kind == Step::Save)
                store->saveSingleFileResumeData(resumeRecord(step.identifier), nullptr);
            else if (step.kind == Step::Delete)
                store->deleteSingleFileResumeData(step.identifier);
            else {
                // The earlier store has to finish writing first, since the new one can learn of
                // the record only from the disk.
                store->waitUntilIdle();
                AFUploadEngineStartFresh();
            }
        }
        bool answered = false;
        AFUploadResumeDataPtr loaded;
        AFUploadResumeManager::sharedManager()->loadSingleFileResumeData(
            c.loaded, [&](const AFUploadResumeDataPtr &record, const platform::OptionalError &) {
                loaded = record;
                answered = true;
            });
        EXPECT_FALSE(answered); // never during the call
        ASSERT_TRUE(tests::spinUntil([&] { return answered; }));
        EXPECT_EQ(loaded != nullptr, c.found);
        // Lets pending work end before the next row resets the home underneath it.
        AFUploadResumeManager::sharedManager()->waitUntilIdle();
    }
    AFUploadEngineStartFresh();
}

// The store itself: a task folder swapped for a link after records were written through it takes
// no further record, and its records are not read through the link.
TEST(ResumeStoreFolderSwapTest, ATaskFolderSwappedForALinkLeadingOutIsRefused)
{
    tests::TempHome::reset();
    AFUploadEngineStartFresh();
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const auto store = AFUploadResumeManager::sharedManager();
    const QString identifier = QStringLiteral("folder-1_upload_child_file-1");
    const AFUploadResumeDataPtr record = resumeRecord(identifier);
    // An empty optional means that no answer has come yet. If none comes, the expectation fails
    // and the lambda reports false.
    const auto save = [&] {
        std::optional<bool> saved;
        store->saveSingleFileResumeData(record, [&](bool success, const platform::OptionalError &) { saved = success; });
        EXPECT_TRUE(tests::spinUntil([&] { return saved.has_value(); }));
        return saved.value_or(false);
    };
    // The outer optional tells "no answer yet" from "answered with no record", which a null
    // pointer alone could not.
    const auto load = [&] {
        std::optional<AFUploadResumeDataPtr> loaded;
        store->loadSingleFileResumeData(identifier, [&](const AFUploadResumeDataPtr &r, const platform::OptionalError &) { loaded = r; });
        EXPECT_TRUE(tests::spinUntil([&] { return loaded.has_value(); }));
        return loaded.value_or(nullptr);
    };
    ASSERT_TRUE(save());
    ASSERT_TRUE(save()); // the folder is known by now
    ASSERT_TRUE(load());
    // Writes the line "file-0" to finished.children in the task folder, the second kind of file
    // the swap must protect.
    store->noteFinishedChild(QStringLiteral("folder-1"), QStringLiteral("file-0"));
    ASSERT_EQ(store->finishedChildren(QStringLiteral("folder-1")).size(), 1);

    // The folder moves out, records and all, and a link to it takes its place.
    const QString folder = store->resumeDataDirectory() + QStringLiteral("/folder-1");
    const QString moved = outside.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(folder, moved));
    ASSERT_TRUE(QFile::link(moved, folder));
    // Listed after the move and with hidden files, so that a stray temporary file written through
    // the link would show up as well.
    const QStringList before = QDir(moved).entryList(QDir::Files | QDir::Hidden);

    EXPECT_FALSE(save());
    EXPECT_FALSE(load());
    // This call reports nothing back, so its refusal is seen in the empty list below and in the
    // unchanged file size at the end.
    store->noteFinishedChild(QStringLiteral("folder-1"), QStringLiteral("file-2"));
    // file-0 is still recorded in the moved folder; one entry here would mean the list was read
    // through the link.
    EXPECT_TRUE(store->finishedChildren(QStringLiteral("folder-1")).isEmpty());
    store->deleteSingleFileResumeData(identifier);
    // The delete has no callback, so the disk may be compared only once the store is idle.
    store->waitUntilIdle();
    // The record of file-1 must still be there: a delete is refused through the link just like a
    // save.
    EXPECT_EQ(QDir(moved).entryList(QDir::Files | QDir::Hidden), before);
    // The file holds "file-0" and a newline, 7 bytes. A line added for file-2 would make it
    // longer.
    EXPECT_EQ(QFile(moved + QStringLiteral("/finished.children")).size(), qint64(QByteArray("file-0\n").size()));
    AFUploadEngineStartFresh();
}

} // namespace
