/*
 * Checks how environment variables become folder paths, how the bundle's layout and versions are
 * found, which names may be joined to a folder, how files are read and written whole, and one date
 * format. Environment variables, the bundle path override and the application version are shared
 * by the whole process, so a test that changes one has to restore it. ScopedEnv does this for
 * variables, while the other two are reset by hand at the end of a test. The path tests build
 * small trees in temporary folders and compare with canonical paths, because the helpers return
 * paths with the folder's own links resolved.
 */
#include "platform/date_format.h"
#include "platform/file_util.h"
#include "platform/standard_paths.h"

#include "tests/support/temp_home.h"
#include "platform/test_seams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <functional>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Sets (or unsets, for nullptr) an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old state is read in the initializers, before the body overwrites it. The name is kept
    // as a pointer and must outlive the object, as a literal does. The value is used only during
    // construction, so a temporary will do.
    ScopedEnv(const char *name, const char *value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        // A null pointer removes the variable, while an empty string leaves it set but empty. The
        // tests use both.
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    // qgetenv gives an empty array for an unset variable and for an empty one, so this flag
    // decides whether the destructor sets or unsets.
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST(StandardPaths, FollowTheXdgVariables)
{
    ScopedEnv home("HOME", "/h/me");
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
    // The trailing slash is there to be dropped: "/x/cache/" comes back as "/x/cache".
    ScopedEnv cache("XDG_CACHE_HOME", "/x/cache/");
    ScopedEnv docs("XDG_DOCUMENTS_DIR", "/x/docs");
    ScopedEnv dl("XDG_DOWNLOAD_DIR", "/x/dl");
    ScopedEnv tmp("TMPDIR", "/x/tmp");
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/x/run");
    EXPECT_EQ(platform::homeDirectory(), "/h/me");
    EXPECT_EQ(platform::applicationSupportBaseDirectory(), "/x/data");
    EXPECT_EQ(platform::preferencesDirectory(), "/x/config");
    EXPECT_EQ(platform::cachesDirectory(), "/x/cache");
    EXPECT_EQ(platform::documentsDirectory(), "/x/docs");
    EXPECT_EQ(platform::downloadsDirectory(), "/x/dl");
    // The temporary folder alone gains a trailing slash, so callers append a file name to it
    // directly.
    EXPECT_EQ(platform::temporaryDirectory(), "/x/tmp/");
    EXPECT_EQ(platform::runtimeDirectory(), "/x/run");
}

TEST(StandardPaths, FallBackToHomeWhenVariablesAreUnsetOrRelative)
{
    ScopedEnv home("HOME", "/h/me");
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", "relative/config"); // not absolute: ignored
    // An empty value counts as unset and leads to .cache under the home.
    ScopedEnv cache("XDG_CACHE_HOME", "");
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv dl("XDG_DOWNLOAD_DIR", nullptr);
    ScopedEnv tmp("TMPDIR", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(platform::dataHomeDirectory(), "/h/me/.local/share");
    EXPECT_EQ(platform::configHomeDirectory(), "/h/me/.config");
    EXPECT_EQ(platform::cacheHomeDirectory(), "/h/me/.cache");
    // The made-up home has no user-dirs.dirs to read, so the usual folder names apply.
    EXPECT_EQ(platform::documentsDirectory(), "/h/me/Documents");
    EXPECT_EQ(platform::downloadsDirectory(), "/h/me/Downloads");
    EXPECT_EQ(platform::temporaryDirectory(), "/tmp/");
}

// Without XDG_RUNTIME_DIR the runtime folder is one of this user's own inside the shared
// temporary folder, never the shared folder itself.
TEST(StandardPaths, RuntimeFolderWithoutXdgRuntimeDirIsPrivateToTheUser)
{
    const QString tmp = tests::TempHome::path() + QStringLiteral("/tmp");
    ScopedEnv tmpdir("TMPDIR", tmp.toUtf8().constData());
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    // The user id is part of the name, so users who share the temporary folder get different
    // folders: id 1000 gives halvern-1000.
    const QString expected = tmp + QStringLiteral("/halvern-%1").arg(::getuid());
    const QString ownFallback = platform::cacheHomeDirectory() + QStringLiteral("/Halvern/run");

    // Uses lstat so that a link to a folder fails the type check. The mask 0777 strips the type
    // bits, leaving just the permissions to compare with 0700.
    auto expectPrivate = [](const QString &path) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    };

    struct Case {
        const char *label;
        // Puts the disk into the state to be tested. It runs after the cleanup in the loop, so
        // each case starts with nothing under the expected name.
        std::function<void()> prepare;
        QString expectedFolder;
    };
    const QString elsewhere = tests::TempHome::path() + QStringLiteral("/elsewhere");
    const Case cases[] = {
        {"created on demand", [] {}, expected},
        {"an existing folder is narrowed to 0700",
         [&] {
             QDir().mkpath(expected);
             // Set by chmod because the mode mkpath gives depends on the process's file mask.
             ASSERT_EQ(::chmod(QFile::encodeName(expected).constData(), 0777), 0);
         },
         expected},
        {"a link planted under the name is not followed",
         [&] {
             QDir().mkpath(elsewhere);
             ASSERT_TRUE(QFile::link(elsewhere, expected));
         },
         ownFallback},
        {"a file planted under the name is not used",
         [&] {
             QFile planted(expected);
             ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
         },
         ownFallback},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The order matters. This removes a file or a link but not a folder, and the recursive
        // removal then takes a real folder. The other way round, it would work through the planted
        // link and empty the folder behind it.
        QFile::remove(expected);
        QDir(expected).removeRecursively();
        c.prepare();
        EXPECT_EQ(platform::runtimeDirectory(), c.expectedFolder);
        expectPrivate(c.expectedFolder);
    }
    // Nothing was created behind the planted link, so it was not followed even in passing.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(StandardPaths, ReadUserDirsFileWhenNoVariableIsSet)
{
    const QString home = tests::TempHome::path();
    ScopedEnv docs("XDG_DOCUMENTS_DIR", nullptr);
    ScopedEnv dl("XDG_DOWNLOAD_DIR", nullptr);
    QFile file(platform::configHomeDirectory() + "/user-dirs.dirs");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The comment line is skipped and $HOME is replaced by the home folder. The accented name has
    // to survive as UTF-8.
    file.write("# written by xdg-user-dirs-update\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    // Closed so that the text is on disk before the lookups read it.
    file.close();
    EXPECT_EQ(platform::downloadsDirectory(), home + QStringLiteral("/Téléchargements"));
    // A folder pointed at the home itself means "disabled": the usual name is used.
    EXPECT_EQ(platform::documentsDirectory(), home + "/Documents");
}

TEST(StandardPaths, ApplicationSupportIsCreatedOnDemand)
{
    const QString expected = platform::dataHomeDirectory() + "/Halvern";
    // Removed first, so the folder found afterwards must have been made by the call.
    QDir(expected).removeRecursively();
    EXPECT_EQ(platform::applicationSupportDirectory(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST(StandardPaths, BundleLayoutFollowsTheOverride)
{
    {
        ScopedEnv env("HALVERN_BUNDLE_DIR", "/opt/Halvern");
        const auto bundle = platform::Bundle::mainBundle();
        EXPECT_EQ(bundle.bundlePath(), "/opt/Halvern");
        EXPECT_EQ(bundle.frameworksPath(), "/opt/Halvern/Frameworks");
        EXPECT_EQ(bundle.resourcesPath(), "/opt/Halvern/Resources");
        EXPECT_EQ(bundle.bundleIdentifier(), "com.vexo.Halvern-MacOS");
        // Set while the variable still names /opt/Halvern, so the result shows which of the two
        // comes first.
        platform::test_seams::setMainBundlePath("/srv/b");
        EXPECT_EQ(platform::Bundle::mainBundle().bundlePath(), "/srv/b"); // the override wins
        // An empty path clears the override. Left in place, it would reach the second half of this
        // test and all later ones.
        platform::test_seams::setMainBundlePath({});
    }
    ScopedEnv env("HALVERN_BUNDLE_DIR", nullptr);
    const auto bundle = platform::Bundle::mainBundle();
    EXPECT_EQ(bundle.executablePath(), QFileInfo("/proc/self/exe").symLinkTarget());
    // The bundle is the folder above the one that holds the executable: /a/bin/app gives /a/bin,
    // and with "/.." cleaned that is /a.
    EXPECT_EQ(bundle.bundlePath(), QDir::cleanPath(QFileInfo(bundle.executablePath()).absolutePath() + "/.."));
    EXPECT_FALSE(bundle.shortVersionString().isEmpty());
}

TEST(StandardPaths, PathForResourceFindsOnlyExistingFilesInResources)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Resources");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(dir.path() + "/Resources/icon.svg").open(QIODevice::WriteOnly);
    platform::test_seams::setMainBundlePath(dir.path());
    const auto bundle = platform::Bundle::mainBundle();
    EXPECT_EQ(bundle.pathForResource("icon", "svg"), dir.path() + "/Resources/icon.svg");
    EXPECT_TRUE(bundle.pathForResource("missing", "svg").isEmpty());
    // Joined to the folder, this name would lead to the icon that does exist. The empty result
    // therefore comes from refusing the name, not from a missing file.
    EXPECT_TRUE(bundle.pathForResource("../Resources/icon", "svg").isEmpty());
    platform::test_seams::setMainBundlePath({});
}

TEST(StandardPaths, TheVersionRecordGivesTheVersionsAndTheirFallbacks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Resources"));
    platform::test_seams::setMainBundlePath(dir.path());
    // The application's own version takes precedence over the record, so it is cleared for the
    // table and put back at the end.
    const QString running = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    struct Case {
        const char *name;
        QByteArray record; // empty: no file
        const char *shortVersion;
        const char *build;
    };
    // The two versions fall back separately: a record with only a build number of 9 gives "1.0.0"
    // and "9".
    const Case cases[] = {
        {"no record", QByteArray(), "1.0.0", "1"},
        {"not a property list", "garbage", "1.0.0", "1"},
        {"both versions",
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
            <key>CFBundleShortVersionString</key><string>3.2.1</string>
            <key>CFBundleVersion</key><string>417</string></dict></plist>)",
         "3.2.1", "417"},
        {"build number only",
         R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
            <key>CFBundleVersion</key><string>9</string></dict></plist>)",
         "1.0.0", "9"},
    };
    const QString file = dir.path() + "/Resources/Info.plist";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case that writes no file would read the record of an earlier run of the
        // loop.
        QFile::remove(file);
        if (!c.record.isEmpty()) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.record);
        }
        const auto bundle = platform::Bundle::mainBundle();
        EXPECT_EQ(bundle.shortVersionString(), QString::fromUtf8(c.shortVersion));
        EXPECT_EQ(bundle.bundleVersion(), QString::fromUtf8(c.build));
    }
    // The running application's own version comes first.
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.0"));
    // The record still on disk is the one with only a build number, which would give 1.0.0. So
    // 5.0.0 can come only from the application.
    EXPECT_EQ(platform::Bundle::mainBundle().shortVersionString(), "5.0.0");
    QCoreApplication::setApplicationVersion(running);
    platform::test_seams::setMainBundlePath({});
}

// ---- The safe-path helper ------------------------------------------------------------------------

TEST(SafePath, AcceptsOnlySingleSafeComponents)
{
    QTemporaryDir dir;
    // The temporary folder may itself lie behind a link, and the helper returns the resolved path.
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    struct Case {
        const char *label;
        QString name;
        bool safe;
    };
    // Besides separators and the dot names, control characters and unpaired surrogates are
    // refused, the latter having no UTF-8 form. The nul row passes its length of 3, as the string
    // would otherwise end at the nul. The byte limit is 255: 85 × 3 = 255 passes and 86 × 3 = 258
    // does not, 63 × 4 + 3 = 255 passes and 64 × 4 = 256 does not, 127 × 2 + 1 = 255 passes and
    // 128 × 2 = 256 does not.
    const std::vector<Case> cases = {
        {"plain name", QStringLiteral("report.pdf"), true},
        {"unicode and spaces", QStringLiteral("照片 2024 (final).jpg"), true},
        {"dot file", QStringLiteral(".hidden"), true},
        {"dots inside", QStringLiteral("a..b"), true},
        {"empty", QString(), false},
        {"dot", QStringLiteral("."), false},
        {"dot dot", QStringLiteral(".."), false},
        {"separator", QStringLiteral("a/b"), false},
        {"parent escape", QStringLiteral("../etc/passwd"), false},
        {"absolute", QStringLiteral("/etc/passwd"), false},
        {"trailing separator", QStringLiteral("dir/"), false},
        {"newline", QStringLiteral("a\nb"), false},
        {"nul", QString::fromUtf16(u"a\0b", 3), false},
        {"escape char", QStringLiteral("a\x1b[31m"), false},
        {"delete char", QStringLiteral("a\x7f"), false},
        {"too long", QString(256, QLatin1Char('x')), false},
        {"lone surrogate", QString(QChar(0xD800)), false},
        {"lone low surrogate", QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b"), false},
        {"high surrogate before a letter", QString(QChar(0xD83D)) + QStringLiteral("x"), false},
        {"emoji (a surrogate pair)", QStringLiteral("😀.png"), true},
        // The length limit counts UTF-8 bytes: three for a CJK character, four for an emoji.
        {"255 bytes of CJK", QString(85, QChar(0x7167)), true},
        {"258 bytes of CJK", QString(86, QChar(0x7167)), false},
        {"255 bytes of emoji and letters", QString(QStringLiteral("😀")).repeated(63) + QStringLiteral("abc"), true},
        {"256 bytes of emoji", QString(QStringLiteral("😀")).repeated(64), false},
        {"255 bytes of two-byte letters and one", QString(127, QChar(0x00E9)) + QStringLiteral("x"), true},
        {"256 bytes of two-byte letters", QString(128, QChar(0x00E9)), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(platform::isSafeFileName(c.name), c.safe);
        // The name check and the joined path have to agree on each row. None of the files exist,
        // so a path is given for a name that is still free.
        const auto path = platform::safePathInFolder(dir.path(), c.name);
        EXPECT_EQ(path.has_value(), c.safe);
        if (path) {
            EXPECT_EQ(*path, base + QLatin1Char('/') + c.name);
        }
    }
}

TEST(SafePath, RefusesASymbolicLinkLeadingOutOfTheFolder)
{
    QTemporaryDir dir, outside;
    ASSERT_TRUE(QFile::link(outside.path(), dir.path() + "/escape"));
    // A link is not refused for being one: its target decides. The target is created on the next
    // line, before the link is checked.
    ASSERT_TRUE(QFile::link(dir.path() + "/real.txt", dir.path() + "/inside"));
    QFile(dir.path() + "/real.txt").open(QIODevice::WriteOnly);
    EXPECT_FALSE(platform::safePathInFolder(dir.path(), "escape").has_value());
    EXPECT_TRUE(platform::safePathInFolder(dir.path(), "inside").has_value());
}

TEST(SafePath, RelativePathsStayInsideThroughLinksAndAFolderReplacedMeanwhile)
{
    QTemporaryDir work;
    // A folder inside the temporary one, so that it can later be renamed and replaced by a link.
    const QString root = work.path() + QStringLiteral("/root");
    const QString outside = work.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub/deeper")));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/away")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/sub"), root + QStringLiteral("/alias")));
    // The target is never created. Although its path lies inside the root, the link cannot be
    // resolved, and the table expects a refusal.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/dangling")));
    struct Case {
        const char *label;
        QString relative;
        bool inside;
    };
    // outside/sub does exist, so "away/sub/a.bin" is refused for where it leads and not for a
    // missing folder. The last row climbs from root/sub by two levels and would end in the sibling
    // folder outside.
    const std::vector<Case> cases = {
        {"nothing exists yet", QStringLiteral("new/a.bin"), true},
        {"existing folders", QStringLiteral("sub/deeper/a.bin"), true},
        {"a link out as a folder", QStringLiteral("away/a.bin"), false},
        {"a link out, deeper", QStringLiteral("away/sub/a.bin"), false},
        {"a link out as the file", QStringLiteral("away"), false},
        {"a link within the root", QStringLiteral("alias/a.bin"), true},
        {"a dangling link", QStringLiteral("dangling/a.bin"), false},
        {"parent component", QStringLiteral("sub/../../outside/a.bin"), false},
    };
    // Twice over the same root, and again once the root's own path leads elsewhere: the second
    // round answers from what was resolved before, the third must notice the change.
    for (int round = 0; round < 3; ++round) {
        if (round == 2) {
            // The whole tree moves away and a link takes over its path, so the root's text stays
            // the same while its meaning changes. An answer remembered by that text alone would
            // now be wrong.
            ASSERT_TRUE(QDir().rename(root, work.path() + QStringLiteral("/moved")));
            ASSERT_TRUE(QFile::link(outside, root));
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << ": " << c.label);
            const auto path = platform::safeRelativePathInFolder(root, c.relative);
            if (round == 2) {
                // The root is now a link to `outside`: a new path lies there, never in the folder
                // the root named before, and whatever comes back lies there after links.
                if (c.relative == QStringLiteral("new/a.bin")) {
                    ASSERT_TRUE(path.has_value());
                    EXPECT_EQ(*path, QFileInfo(outside).canonicalFilePath() + QStringLiteral("/new/a.bin"));
                }
                // The other rows may be accepted or refused here. "away", for one, was a link in
                // the old tree and is just an unused name in the new one.
                if (path) {
                    EXPECT_TRUE(path->startsWith(QFileInfo(outside).canonicalFilePath() + QLatin1Char('/'))) << path->toStdString();
                }
                // The inside column describes the original tree, so it is not applied to this
                // round.
                continue;
            }
            ASSERT_EQ(path.has_value(), c.inside);
            if (path) {
                // Only the root is resolved. The relative part comes back as given, so
                // "alias/a.bin" keeps its alias and does not turn into "sub/a.bin".
                EXPECT_EQ(*path, QFileInfo(root).canonicalFilePath() + QLatin1Char('/') + c.relative);
            }
        }
    }
}

TEST(SafePath, CollisionsGetANumberInsteadOfOverwriting)
{
    QTemporaryDir dir;
    const QString base = QFileInfo(dir.path()).canonicalFilePath();
    auto touch = [&](const QString &name) { QFile(dir.path() + '/' + name).open(QIODevice::WriteOnly); };
    touch("report.pdf");
    touch("archive.tar.gz");
    touch(".profile");
    touch("README");
    touch("taken.txt");
    touch("taken (1).txt");
    // The link's target does not exist, so a plain existence test, which follows links, would call
    // the name free. Writing there would go through the link.
    ASSERT_TRUE(QFile::link("/nonexistent/target", dir.path() + "/dangling"));
    struct Case {
        const char *name;
        const char *expected;
    };
    // The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
    // (1).gz". A leading dot starts no extension, hence ".profile (1)". With "taken (1).txt" in
    // use as well, counting goes on to 2.
    const std::vector<Case> cases = {
        {"new.txt", "new.txt"},
        {"report.pdf", "report (1).pdf"},
        {"archive.tar.gz", "archive.tar (1).gz"},
        {".profile", ".profile (1)"},
        {"README", "README (1)"},
        {"taken.txt", "taken (2).txt"},
        {"dangling", "dangling (1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = platform::uniqueSafePathInFolder(dir.path(), QString::fromUtf8(c.name));
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, base + '/' + QString::fromUtf8(c.expected));
    }
    // A name that leaves the folder is refused outright, not cut down to "report.pdf" and
    // numbered.
    EXPECT_FALSE(platform::uniqueSafePathInFolder(dir.path(), "../report.pdf").has_value());
}

TEST(SafePath, CreateUniqueFileNeverReusesAName)
{
    QTemporaryDir dir;
    QStringList made;
    for (int i = 0; i < 3; ++i) {
        // Each call leaves its file behind, so the next one finds the name taken: doc.txt, then
        // doc (1).txt, then doc (2).txt.
        const auto path = platform::createUniqueFile(dir.path(), "doc.txt", 0600);
        ASSERT_TRUE(path.has_value());
        EXPECT_FALSE(made.contains(*path));
        made.append(*path);
    }
    EXPECT_TRUE(made.last().endsWith("doc (2).txt"));
}

TEST(SafePath, AtomicWriteReplacesContentAndSetsTheMode)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/state.plist";
    ASSERT_FALSE(platform::writeFileAtomically(path, "first", 0644));
    // The write returns an error or nothing, so false means success. The mode asked for here must
    // win over the 0644 of the file being replaced.
    ASSERT_FALSE(platform::writeFileAtomically(path, "second", 0600));
    auto data = platform::readWholeFile(path);
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, "second");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Hidden files are counted too, so a temporary file under a dot name would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left

    std::optional<platform::Error> error;
    // A missing parent folder is an error and is not created.
    EXPECT_TRUE(platform::writeFileAtomically(dir.path() + "/missing/x", "y").has_value());
    EXPECT_FALSE(platform::readWholeFile(dir.path() + "/nothing", &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 260);
    // The content "second" has six bytes against a limit of three. The read gives no value instead
    // of the first three bytes.
    EXPECT_FALSE(platform::readWholeFile(path, &error, 3)); // larger than allowed
    EXPECT_TRUE(error);
    // A folder or a pipe in the file's place is refused at once; the pipe does not hold the read.
    const QString pipe = dir.path() + "/pipe";
    // No writer ever opens this pipe, so an ordinary blocking open for reading would never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString &notAFile : {dir.path(), pipe}) {
        // Cleared so that the error checked below comes from this read and not from an earlier
        // one.
        error.reset();
        EXPECT_FALSE(platform::readWholeFile(notAFile, &error)) << notAFile.toStdString();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, 256);
    }
}

TEST(DateFormat, MediumStyleSitsBetweenShortAndLong)
{
    // Built without a time zone, so it is local time and the expected text is the same wherever
    // the test runs.
    const QDateTime moment(QDate(2023, 11, 14), QTime(22, 13, 20));
    struct Row {
        QLocale locale;
        const char *expected;
    };
    // The Chinese form uses the 24-hour clock and the American one the 12-hour clock, so 22:13:20
    // appears as 10:13:20 PM.
    const Row rows[] = {
        {QLocale(QLocale::Chinese, QLocale::China), "2023年11月14日 22:13:20"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "Nov 14, 2023 10:13:20 PM"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        EXPECT_EQ(platform::mediumDateTimeString(moment, row.locale), QString::fromUtf8(row.expected));
    }
}
