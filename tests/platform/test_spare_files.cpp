// Atomic writes through a folder's spare files: records that come and go reuse the same files,
// and nothing found under a spare's name is written through.
#include "platform/file_util.h"
#include "platform/spare_files.h"

#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empties the folder on each call, so leftovers of an earlier run or loop round cannot count as
// spares. The path returned has no trailing slash.
QString freshFolder(const char *name)
{
    const QString path = tests::TempHome::path() + QStringLiteral("/spares/") + QLatin1String(name);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// Looks at the entry itself and does not follow a link. A failure gives 0, so a missing file does
// not pass for a reused one.
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The marker keeps a file that cannot be opened apart from an empty one, which gives an empty
// array.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Spares stand under names that begin with a dot, unlike the records in these tests. The System
// flag is needed to list pipes and dangling links too.
QStringList hiddenEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &name) { return !name.startsWith(QLatin1Char('.')); }),
                names.end());
    return names;
}

// Returns no value on success, which is why callers assert false. The spares are passed by pointer
// and have to outlive the call.
std::optional<platform::Error> writeThrough(platform::SpareFiles &spares, const QString &path, const QByteArray &data)
{
    platform::AtomicWriteOptions options;
    options.mode = 0600;
    options.sync = false;
    options.spares = &spares;
    return platform::writeFileAtomically(path, data, options);
}

} // namespace

TEST(SpareFiles, RecordsThatComeAndGoReuseTheFilesTheOthersLeft)
{
    const QString folder = freshFolder("reuse");
    platform::SpareFiles spares(2);

    // A removed record is the next one's file.
    ASSERT_FALSE(writeThrough(spares, folder + QStringLiteral("/a.record"), "first"));
    // The inode number identifies the file behind a name, so finding it again under another name
    // proves reuse and not a fresh copy.
    const ino_t first = inodeOf(folder + QStringLiteral("/a.record"));
    ASSERT_TRUE(spares.retire(folder + QStringLiteral("/a.record")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/a.record")));
    ASSERT_FALSE(writeThrough(spares, folder + QStringLiteral("/b.record"), "b"));
    EXPECT_EQ(inodeOf(folder + QStringLiteral("/b.record")), first);
    // The spare held the five bytes of "first". Without truncation the one byte written now would
    // leave "birst".
    EXPECT_EQ(contentOf(folder + QStringLiteral("/b.record")), QByteArray("b")) << "the spare's old bytes are gone";

    // A record written again leaves the file it replaced as the next spare.
    ASSERT_FALSE(writeThrough(spares, folder + QStringLiteral("/b.record"), "b, longer the second time"));
    EXPECT_EQ(contentOf(folder + QStringLiteral("/b.record")), QByteArray("b, longer the second time"));
    ASSERT_FALSE(writeThrough(spares, folder + QStringLiteral("/c.record"), "c"));
    // The rewrite of b.record found no spare, so it went to a new file and the replaced one, with
    // the first inode, became the spare that c.record takes here.
    EXPECT_EQ(inodeOf(folder + QStringLiteral("/c.record")), first);

    // No more spares are kept than asked; a record already gone retires as removed.
    for (const char *name : {"/d", "/e", "/f"})
        ASSERT_FALSE(writeThrough(spares, folder + QLatin1String(name), "x"));
    for (const char *name : {"/b.record", "/c.record", "/d", "/e", "/f"})
        EXPECT_TRUE(spares.retire(folder + QLatin1String(name)));
    EXPECT_TRUE(spares.retire(folder + QStringLiteral("/never-written")));
    // Five records were retired with a limit of two, so three files were deleted outright. The
    // name that was never written adds none.
    EXPECT_EQ(hiddenEntries(folder).size(), 2);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());

    // A folder's spares are its own, and go when it is dropped.
    const QString other = freshFolder("reuse-other");
    ASSERT_FALSE(writeThrough(spares, other + QStringLiteral("/g"), "g"));
    // Two spares wait in the first folder at this point, yet a write to another folder must not
    // take them.
    EXPECT_NE(inodeOf(other + QStringLiteral("/g")), first);
    // The folder is named by its encoded bytes here, not by a QString as in retire.
    spares.dropFolder(QFile::encodeName(folder));
    EXPECT_TRUE(hiddenEntries(folder).isEmpty());
    EXPECT_EQ(contentOf(other + QStringLiteral("/g")), QByteArray("g"));
}

TEST(SpareFiles, WhatStandsUnderASparesNameIsNeverWrittenThrough)
{
    struct Case {
        const char *name;
        // Swaps the spare for something else after the SpareFiles object has taken it in, so what
        // it remembers no longer matches the disk.
        std::function<void(const QString &spare, const QString &victim)> plant;
    };
    const std::vector<Case> cases{
        {"link to another file",
         [](const QString &spare, const QString &victim) {
             ASSERT_TRUE(QFile::remove(spare));
             // Opening the spare's name for writing would now follow the link and overwrite the
             // victim.
             ASSERT_TRUE(QFile::link(victim, spare));
         }},
        {"second name of another file",
         [](const QString &spare, const QString &victim) {
             ASSERT_TRUE(QFile::remove(spare));
             // To lstat a hard link is an ordinary file, so a check of the file type alone would
             // let it pass and the victim's bytes would be replaced.
             ASSERT_EQ(::link(QFile::encodeName(victim).constData(), QFile::encodeName(spare).constData()), 0);
         }},
        {"pipe",
         [](const QString &spare, const QString &) {
             ASSERT_TRUE(QFile::remove(spare));
             // Opening a pipe for writing blocks until a reader comes, so a careless open would
             // hang here instead of failing.
             ASSERT_EQ(::mkfifo(QFile::encodeName(spare).constData(), 0600), 0);
         }},
        {"gone", [](const QString &spare, const QString &) { ASSERT_TRUE(QFile::remove(spare)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = freshFolder("hostile");
        // Kept in a folder of its own, so that listing the spares does not pick up the victim.
        const QString victim = freshFolder("hostile-victim") + QStringLiteral("/precious");
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        platform::SpareFiles spares;
        ASSERT_FALSE(writeThrough(spares, folder + QStringLiteral("/a"), "a"));
        ASSERT_TRUE(spares.retire(folder + QStringLiteral("/a")));
        const QStringList kept = hiddenEntries(folder);
        // The spare's name is chosen by the class, so the test finds it by listing and needs
        // exactly one candidate.
        ASSERT_EQ(kept.size(), 1);
        c.plant(folder + QLatin1Char('/') + kept.first(), victim);

        // An unusable spare must not fail the write: it has to succeed through a fresh file.
        ASSERT_FALSE(writeThrough(spares, folder + QStringLiteral("/b"), "b"));

        EXPECT_EQ(contentOf(victim), QByteArray("precious"));
        EXPECT_EQ(contentOf(folder + QStringLiteral("/b")), QByteArray("b"));
        EXPECT_TRUE(hiddenEntries(folder).isEmpty()) << "what was planted is removed: " << hiddenEntries(folder).join(u' ').toStdString();
    }
}

TEST(SpareFiles, AFolderWhereTheFileBelongsStaysAnError)
{
    const QString folder = freshFolder("taken");
    platform::SpareFiles spares;
    // This record and its retirement leave a spare ready, so the failing write below starts with
    // one at hand.
    ASSERT_FALSE(writeThrough(spares, folder + QStringLiteral("/a"), "a"));
    ASSERT_TRUE(spares.retire(folder + QStringLiteral("/a")));
    // The inner folder makes the target non-empty, so neither a rename nor a plain folder removal
    // could replace it unnoticed.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/taken/inner")));

    EXPECT_TRUE(writeThrough(spares, folder + QStringLiteral("/taken"), "x").has_value());
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/taken/inner")).isDir());
}
