/*
 * Exercises opening shared libraries, finding symbols in them, and the permission check on a
 * library's path. The open tests read an error string that the call fills on failure and leaves
 * empty on success. The path test builds a folder tree in a temporary directory and loosens one
 * mode at a time.
 */
#include "platform/dynamic_library.h"

#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::DynamicLibrary;

TEST(DynamicLibrary, MissingFileGivesTheLoaderErrorText)
{
    QString why;
    EXPECT_FALSE(DynamicLibrary::open("/nonexistent/libnothing.so", &why).has_value());
    EXPECT_TRUE(why.contains("libnothing.so")) << why.toStdString();
    EXPECT_TRUE(why.contains("No such file")) << why.toStdString();
}

TEST(DynamicLibrary, NotALibraryGivesTheLoaderErrorText)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/libfake.so";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not an ELF file");
    // Closing flushes the buffered text, so the loader meets a file with the wrong content, not an
    // empty one.
    file.close();
    QString why;
    EXPECT_FALSE(DynamicLibrary::open(path, &why).has_value());
    EXPECT_TRUE(why.contains(path)) << why.toStdString();
}

TEST(DynamicLibrary, RealLibraryResolvesSymbols)
{
    QString why;
    // A bare soname makes the loader search its usual library folders, so zlib must be installed.
    auto zlib = DynamicLibrary::open("libz.so.1", &why);
    ASSERT_TRUE(zlib.has_value()) << why.toStdString();
    EXPECT_TRUE(why.isEmpty());
    using ZlibVersion = const char *(*)();
    auto zlibVersion = zlib->function<ZlibVersion>("zlibVersion");
    ASSERT_NE(zlibVersion, nullptr);
    EXPECT_EQ(QByteArray(zlibVersion()).left(2), "1.");

    EXPECT_EQ(zlib->symbol("no_such_symbol_here", &why), nullptr);
    EXPECT_TRUE(why.contains("no_such_symbol_here")) << why.toStdString();
}

TEST(DynamicLibrary, TrustNeedsEveryFolderUpToTheRootClosedToOthers)
{
    QTemporaryDir dir;
    const QString outside = dir.path() + "/outside";
    const QString root = dir.path() + "/Halvern";
    const QString middle = root + "/lib";
    const QString frameworks = middle + "/Frameworks";
    const QString library = frameworks + "/libx.so";
    ASSERT_TRUE(QDir().mkpath(frameworks));
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile file(library);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFile::copy(library, outside + "/liby.so");
    // The link itself sits in a closed folder, so its case is refused only if the check looks at
    // where the link leads.
    ASSERT_TRUE(QFile::link(outside + "/liby.so", frameworks + "/liblink.so"));
    auto mode = [](const QString &path, mode_t m) { ::chmod(QFile::encodeName(path).constData(), m); };
    // Runs before each case so that one loosened mode cannot decide the next case; it also
    // overrides what the umask gave the new files.
    auto resetModes = [&] {
        for (const QString &folder : {dir.path(), root, middle, frameworks, outside})
            mode(folder, 0755);
        mode(library, 0644);
        mode(outside + "/liby.so", 0644);
    };

    // Against the 0755 and 0644 baseline, 0664 and 0775 add write permission for the group, 0757
    // for others, 0777 for both.
    struct Case {
        const char *name;
        QString path;
        mode_t bits;
        bool trusted;
        QString file = {};
    } cases[] = {
        {"all closed", {}, 0, true},
        {"the file", library, 0664, false},
        {"its folder", frameworks, 0777, false},
        {"a folder between", middle, 0775, false},
        {"the root itself", root, 0757, false},
        {"above the root", dir.path(), 0777, true},
        {"a link leading to an open folder outside", outside, 0777, false, frameworks + "/liblink.so"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetModes();
        if (!c.path.isEmpty())
            mode(c.path, c.bits);
        QString problem;
        EXPECT_EQ(platform::isTrustedLibraryPath(c.file.isEmpty() ? library : c.file, root, &problem), c.trusted);
        EXPECT_EQ(problem.isEmpty(), c.trusted) << problem.toStdString();
    }
    // With the modes closed again, only the file's absence is left to cause the refusal.
    resetModes();
    EXPECT_FALSE(platform::isTrustedLibraryPath(frameworks + "/missing.so", root));
}
