// State files under hostile conditions: links put where a file belongs, permissions while a file
// is being written, files that cannot be read.
#include "platform/cookie_store.h"
#include "platform/file_util.h"
#include "platform/spare_files.h"
#include "platform/user_defaults.h"

#include "tests/support/file_watch.h"
#include "tests/support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// The folder is made on demand, and mkpath also succeeds when it is already there. All writers in
// a test share it, which is why the file names built below carry the writer's name.
QString folder()
{
    const QString path = tests::TempHome::path() + QStringLiteral("/state");
    QDir().mkpath(path);
    return path;
}

// A file that cannot be opened gives a marker instead of an empty array, so a missing file never
// passes for an empty one and shows up plainly in the failure message.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Uses lstat, so a link is reported with its own mode and not that of its target. On failure the
// result is 07777, which equals none of the modes expected here (0600, 0640, 0644), so a missing
// file fails the comparison.
unsigned int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The writers of state files, each told to write `path`.
struct Writer {
    // Serves as the trace label and, with spaces turned into underscores, as part of file names,
    // so it has to be unique among the writers.
    const char *name;
    // An ASSERT that fails inside the function leaves that function alone; the calling test
    // carries on with its own checks.
    std::function<void(const QString &path)> write;
};

// Whatever the writer, the tests expect the file to end up with mode 0600. writeFileAtomically
// returns a value when it fails, hence ASSERT_FALSE for success.
std::vector<Writer> stateFileWriters()
{
    return {
        {"writeFileAtomically", [](const QString &path) { ASSERT_FALSE(platform::writeFileAtomically(path, "fresh", 0600)); }},
        {"writeFileAtomically through spares",
         [](const QString &path) {
             // Static, so one set of spares serves the calls for different paths and carries its
             // state from one to the next.
             static platform::SpareFiles spares;
             platform::AtomicWriteOptions options;
             options.mode = 0600;
             options.spares = &spares;
             ASSERT_FALSE(platform::writeFileAtomically(path, "fresh", options));
             // The second write replaces the file the first one made, with spares that have
             // already been through a write.
             ASSERT_FALSE(platform::writeFileAtomically(path, "fresher", options));
         }},
        {"user defaults",
         [](const QString &path) {
             platform::UserDefaults defaults(path);
             defaults.setString(QStringLiteral("v"), QStringLiteral("k"));
             ASSERT_TRUE(defaults.synchronize());
         }},
        {"cookie store",
         [](const QString &path) {
             platform::CookieStore store(path);
             platform::HTTPCookie cookie;
             cookie.name = QStringLiteral("UID");
             cookie.value = QStringLiteral("secret");
             cookie.domain = QStringLiteral(".example.com");
             // Nothing here asks for a save. The tests look at the file once this function has
             // returned, so it must be written by setCookie or at the latest when the store is
             // destroyed.
             cookie.expires = QDateTime::currentDateTimeUtc().addDays(1);
             store.setCookie(cookie);
         }},
    };
}

} // namespace

// Opening `path` for writing would follow the link and truncate the victim. Putting a new file in
// the link's place changes just the folder entry, and that is what is checked for each writer.
TEST(StateFiles, ALinkWhereTheFileBelongsIsReplacedNeverItsTarget)
{
    for (const Writer &writer : stateFileWriters()) {
        SCOPED_TRACE(writer.name);
        const QString victim = folder() + QStringLiteral("/victim-%1").arg(QString::fromLatin1(writer.name).replace(' ', '_'));
        const QString path = folder() + QStringLiteral("/file-%1").arg(QString::fromLatin1(writer.name).replace(' ', '_'));
        {
            // The block closes the file, so its content is on disk before the writer runs.
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("precious");
        }
        ::chmod(QFile::encodeName(victim).constData(), 0644);
        ASSERT_TRUE(QFile::link(victim, path));

        writer.write(path);

        EXPECT_EQ(contentOf(victim), QByteArray("precious")) << "the link's target was written";
        // The victim starts at 0644 and the state file must be 0600, so a chmod that went through
        // the link would show here.
        EXPECT_EQ(modeOf(victim), 0644u);
        const QFileInfo written(path);
        // isFile follows links and would be true for a link to the victim as well; this check is
        // the one that proves the link is gone.
        EXPECT_FALSE(written.isSymLink());
        EXPECT_TRUE(written.isFile());
        EXPECT_EQ(modeOf(path), 0600u);
    }
}

TEST(StateFiles, SessionFilesAreNeverSeenWithWiderPermissions)
{
    // With a usual umask of 022 a file created as 0666 would appear as 0644. Clearing it lets the
    // mode the writer asked for show unnarrowed. The umask belongs to the whole process, so it is
    // put back at the end.
    const mode_t saved = ::umask(0);
    for (const Writer &writer : stateFileWriters()) {
        SCOPED_TRACE(writer.name);
        const QString dir = folder() + QStringLiteral("/watch-%1").arg(QString::fromLatin1(writer.name).replace(' ', '_'));
        ASSERT_TRUE(QDir().mkpath(dir));
        // The watch has to be running before the first write, or the earliest states of the file
        // would go unseen.
        tests::FolderModeWatch watch(dir);
        ASSERT_TRUE(watch.isWatching());
        // A file under construction exists for a very short time, so the write is repeated.
        // Removing the old file first makes each round create one from nothing; in the first round
        // there is nothing to remove.
        for (int i = 0; i < 50; ++i) {
            QFile::remove(dir + QStringLiteral("/state.file"));
            writer.write(dir + QStringLiteral("/state.file"));
        }
        int sightings = 0;
        const unsigned int modes = watch.stop(&sightings);
        // Without a sighting the mask below would be zero for lack of evidence.
        EXPECT_GT(sightings, 0);
        // 0077 covers the rights of group and others: 0600 leaves 0, while 0640 would leave 040
        // and fail.
        EXPECT_EQ(modes & 0077, 0u) << "seen with mode " << std::oct << modes;
        EXPECT_EQ(modeOf(dir + QStringLiteral("/state.file")), 0600u);
    }
    ::umask(saved);
}

TEST(StateFiles, AtomicWriteKeepsTheModeOfTheFileItReplaces)
{
    const QString path = folder() + QStringLiteral("/plain.json");
    ASSERT_FALSE(platform::writeFileAtomically(path, "one"));
    EXPECT_EQ(modeOf(path), 0644u);
    ::chmod(QFile::encodeName(path).constData(), 0640);
    // 0640 differs from the 0644 a new file was just given, so finding it afterwards shows that
    // the mode came from the replaced file and not from the default.
    ASSERT_FALSE(platform::writeFileAtomically(path, "two"));
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_EQ(contentOf(path), QByteArray("two"));
    // The pattern begins with a dot, so QDir::Hidden is needed; without it the list would be empty
    // even with leftovers present.
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral(".plain.json.*")}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file is left behind";
    // A folder where the file belongs is an error, not something to write into.
    ASSERT_TRUE(QDir().mkpath(folder() + QStringLiteral("/taken/inner")));
    // The inner folder keeps `taken` from being empty, so it cannot be cleared away by a plain
    // rmdir to make room for the file.
    EXPECT_TRUE(platform::writeFileAtomically(folder() + QStringLiteral("/taken"), "x").has_value());
}

TEST(StateFiles, UnreadableFilesAreMovedAsideWithTheirContent)
{
    const QString path = folder() + QStringLiteral("/list.plist");
    QStringList aside;
    // The same path is broken and moved twice in quick succession. Different content per round
    // shows that each result holds its own file.
    for (int i = 0; i < 2; ++i) {
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("broken ") + QByteArray::number(i));
        }
        const auto moved = platform::moveCorruptFileAside(path);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(moved->startsWith(path + QStringLiteral(".corrupt-")));
        EXPECT_EQ(contentOf(*moved), QByteArray("broken ") + QByteArray::number(i));
        aside << *moved;
    }
    EXPECT_NE(aside[0], aside[1]) << "a second file in the same second gets its own name";
    EXPECT_FALSE(QFileInfo::exists(path));
    // The same call on a missing path gives an empty result, as opposed to the new path it gives
    // after a move.
    EXPECT_FALSE(platform::moveCorruptFileAside(path)) << "nothing to move";
}
