// The file type detector: its tables, prefix rules, predicates, names and lists.
#include "tests/support/qstring_printer.h"
#include "viewers/core/AFFileTypeDetector.h"


#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(FileTypeDetector, NamesByTheirLastExtension)
{
    const AFFileTypeDetector &detector = AFFileTypeDetector::sharedDetector();
    // Only the part after the last dot of the last path component counts. "archive.tar.gz" is
    // judged by gz, the dot in "dir.v2/Makefile" belongs to the folder and gives 0, and
    // "trailing." has an empty extension, also 0. The document flag is true for kinds 5 and 8, so
    // plain text counts as a document.
    const struct {
        const char *name;
        qint64 kind;
        bool document;
    } cases[] = {
        {"Photo.JPG", 2, false},    {"archive.tar.gz", 6, false}, {"Makefile", 0, false},
        {"notes.txt", 8, true},     {"readme.md", 8, true},       {"installer.dmg", 7, false},
        {"movie.m3u8", 3, false},   {"report.PDF", 5, true},      {"song.opus", 4, false},
        {"dir.v2/Makefile", 0, false}, {"a/b/c.heif", 2, false},  {"", 0, false},
        {"trailing.", 0, false},    {"weird.xyz", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detector.detectTypeFromFileName(QString::fromUtf8(c.name)), c.kind);
        EXPECT_EQ(detector.isDocumentFile(QString::fromUtf8(c.name)), c.document);
    }
    EXPECT_TRUE(detector.isImageFile(QStringLiteral("Photo.JPG")));
    EXPECT_TRUE(detector.isVideoFile(QStringLiteral("movie.m3u8")));
    // The predicates take whole file names, not bare extensions, and ignore case in the same way
    // as the kind lookup.
    EXPECT_TRUE(detector.isAudioFile(QStringLiteral("x.MIDI")));
    EXPECT_FALSE(detector.isImageFile(QStringLiteral("movie.m3u8")));
}

TEST(FileTypeDetector, ExtensionsAreBareAndLowerCased)
{
    const AFFileTypeDetector &detector = AFFileTypeDetector::sharedDetector();
    // The input is lower-cased but not trimmed or split. ".jpg" keeps its dot and finds nothing,
    // and "tar.gz" is looked up as one key instead of being cut down to gz. Callers with a full
    // name must use the file name lookup.
    const struct {
        const char *extension;
        qint64 kind;
    } cases[] = {{"jpg", 2}, {"JPG", 2}, {".jpg", 0}, {"", 0}, {"tar.gz", 0}, {"Swift", 8}, {"keynote", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(detector.detectTypeFromExtension(QString::fromUtf8(c.extension)), c.kind);
    }
}

TEST(FileTypeDetector, MimeTypesWholeThenByPrefix)
{
    const AFFileTypeDetector &detector = AFFileTypeDetector::sharedDetector();
    // Parameters after the semicolon are not stripped. "text/html; charset=utf-8" still gives 8
    // through the text prefix, but the same suffix on application/json gives 0, because that type
    // is known only as a whole. "image" without its slash does not match the image prefix.
    const struct {
        const char *mime;
        qint64 kind;
    } cases[] = {
        {"IMAGE/PNG", 2},
        {"image/avif", 2},
        {"text/html; charset=utf-8", 8},
        {"application/json; charset=utf-8", 0},
        {"application/json", 8},
        {"application/octet-stream", 0},
        {"application/x-7z-compressed", 6},
        {"video/webm", 3},
        {"audio/x-aiff", 4},
        {"application/vnd.ms-powerpoint", 5},
        {"", 0},
        {"image", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mime);
        EXPECT_EQ(detector.detectTypeFromMIMEType(QString::fromUtf8(c.mime)), c.kind);
    }
}

TEST(FileTypeDetector, TablesHoldEveryKeyOnceAndNoFolderKind)
{
    const AFFileTypeDetector &detector = AFFileTypeDetector::sharedDetector();
    // The sizes are fixed on purpose: a key entered twice in a table would collapse into one entry
    // and lower the count.
    EXPECT_EQ(detector.extensionTypeMap().size(), 89);
    EXPECT_EQ(detector.mimeTypeMap().size(), 43);
    QHash<qint64, int> perKind;
    // Begin and end come from separate calls, so the loop depends on the getter returning a
    // reference to one map and not a new copy each time.
    for (auto it = detector.extensionTypeMap().cbegin(); it != detector.extensionTypeMap().cend(); ++it) {
        // Lookups lower-case their input first, so a key with a capital letter could never be
        // found.
        EXPECT_EQ(it.key(), it.key().toLower());
        ++perKind[it.value()];
    }
    // The counts below add up to the whole table: 12 + 15 + 12 + 16 + 7 + 6 + 21 = 89. No entry is
    // left for kind 1 or for a kind not listed here, and moving an extension between kinds changes
    // two of the lines.
    EXPECT_EQ(perKind.value(1), 0);
    EXPECT_EQ(perKind.value(2), 12);
    EXPECT_EQ(perKind.value(3), 15);
    EXPECT_EQ(perKind.value(4), 12);
    EXPECT_EQ(perKind.value(5), 16);
    EXPECT_EQ(perKind.value(6), 7);
    EXPECT_EQ(perKind.value(7), 6);
    EXPECT_EQ(perKind.value(8), 21);
}

TEST(FileTypeDetector, NamesOfKinds)
{
    // Values outside the known range, such as 9 and -1, get the same name as kind 0, so callers
    // can pass a raw number without checking it first.
    const struct {
        qint64 kind;
        QString name;
    } cases[] = {{0, QStringLiteral("未知类型")}, {1, QStringLiteral("文件夹")},  {2, QStringLiteral("图片")},
                 {7, QStringLiteral("可执行文件")}, {8, QStringLiteral("文本文件")}, {9, QStringLiteral("未知类型")},
                 {-1, QStringLiteral("未知类型")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(AFFileTypeDetector::descriptionForFileType(c.kind), c.name);
    }
}

TEST(FileTypeDetector, ListsInOrderAndTxtIsADocumentThere)
{
    EXPECT_EQ(AFFileTypeDetector::supportedImageExtensions().size(), 12);
    EXPECT_EQ(AFFileTypeDetector::supportedImageExtensions().first(), QStringLiteral("jpg"));
    EXPECT_EQ(AFFileTypeDetector::supportedImageExtensions().last(), QStringLiteral("tif"));
    EXPECT_EQ(AFFileTypeDetector::supportedVideoExtensions().size(), 15);
    EXPECT_EQ(AFFileTypeDetector::supportedVideoExtensions().last(), QStringLiteral("m3u8"));
    EXPECT_EQ(AFFileTypeDetector::supportedAudioExtensions().size(), 12);
    const QStringList documents = AFFileTypeDetector::supportedDocumentExtensions();
    // One more than the 16 extensions of kind 5 in the table, because txt is listed among the
    // documents while the lookup gives it kind 8. The list and the table therefore can't be
    // derived from each other by kind alone.
    EXPECT_EQ(documents.size(), 17);
    EXPECT_EQ(documents.at(7), QStringLiteral("txt"));
    EXPECT_EQ(AFFileTypeDetector::sharedDetector().detectTypeFromExtension(QStringLiteral("txt")), 8);
    // Each call hands out a list of its own.
    QStringList mine = AFFileTypeDetector::supportedImageExtensions();
    // Clearing the caller's list must leave the next call's result whole, so callers may change
    // what they receive.
    mine.clear();
    EXPECT_EQ(AFFileTypeDetector::supportedImageExtensions().size(), 12);
}

TEST(FileTypeDetector, OneSharedInstanceWhicheverThreadAsksFirst)
{
    // Both vectors get their full size up front. Each thread then writes only to its own index, so
    // no lock is needed and no growth can move the elements under another thread.
    std::vector<const AFFileTypeDetector *> seen(8, nullptr);
    std::vector<qint64> kinds(8, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            seen[i] = &AFFileTypeDetector::sharedDetector();
            // Using the instance at once checks more than its address: a thread that got it before
            // its tables were filled would not see kind 3.
            kinds[i] = seen[i]->detectTypeFromFileName(QStringLiteral("clip.mkv"));
        });
    // The join makes the threads' writes visible to the checks below. It is also required before
    // the vector goes away, since destroying a joinable std::thread ends the program.
    for (auto &t : threads)
        t.join();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i], &AFFileTypeDetector::sharedDetector());
        EXPECT_EQ(kinds[i], 3);
    }
}
