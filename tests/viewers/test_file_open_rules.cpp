// The file opener's plain decisions: kinds, the image preview's pages, the audio playlist and the
// placement beside a caller.
#include "tests/support/qstring_printer.h"
#include "viewers/AFFileOpenRules.h"

#include <gtest/gtest.h>

namespace {

// The parent defaults to a non-empty ID because the playlist rule gives an empty list for a record
// without a parent. The test for that case passes an empty string explicitly.
AFFileNodePtr file(const QString &id, const QString &name, qint64 fileType = 0, const QString &parent = QStringLiteral("9"))
{
    auto node = AFFileNode::create(id, parent, name);
    node->setFileType(fileType);
    return node;
}

// Keeps the list's order, so comparing the names checks the sorting as well as the selection.
QStringList names(const AFFileNodeList &list)
{
    QStringList out;
    for (const auto &n : list)
        out << n->fileName();
    return out;
}

} // namespace

TEST(FileOpenRules, KindsComeFromThePresetKindsOrTheExtensionMap)
{
    // File types 2, 3 and 4 beat the extension: pic.pdf with type 2 is an image. Types 1 and 6
    // leave the choice to the extension: setup.DMG with type 1 becomes an archive, and x.bz2 with
    // type 6 stays unknown. Extensions match in either case, as notes.PY shows.
    struct Case {
        const char *name;
        qint64 fileType;
        qint64 kind;
    } cases[] = {
        {"notes.PY", 0, AFFileOpenRules::KindText},
        {"song.aiff", 0, AFFileOpenRules::KindUnknown},
        {"photo.heif", 0, AFFileOpenRules::KindImage},
        {"main.go", 0, AFFileOpenRules::KindText},
        {"x.bz2", 6, AFFileOpenRules::KindUnknown},  // a record's own archive kind is not taken
        {"report", 0, AFFileOpenRules::KindUnknown},
        {"a.tar.gz", 0, AFFileOpenRules::KindArchive}, // the last extension only
        {"setup.DMG", 1, AFFileOpenRules::KindArchive},
        {"clip.txt", 3, AFFileOpenRules::KindVideo},   // preset kinds win over the name
        {"tune.mp4", 4, AFFileOpenRules::KindAudio},
        {"pic.pdf", 2, AFFileOpenRules::KindImage},
        {"deck.KEY", 5, AFFileOpenRules::KindDocument},
        {"movie.MKV", 10, AFFileOpenRules::KindVideo},
        {"", 0, AFFileOpenRules::KindUnknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AFFileOpenRules::dispatchKind(*file(QStringLiteral("1"), QString::fromUtf8(c.name), c.fileType)), c.kind);
    }
    // Adding or removing an extension changes this number. The map is separate from the one in the
    // file type detector, which has 89 entries and puts dmg in another kind than tar.gz, while
    // here both are archives.
    EXPECT_EQ(AFFileOpenRules::extensionTypeMap().size(), 100);
}

TEST(FileOpenRules, TheImagePagesHoldTheFolderImagesAndTheOpenedPosition)
{
    const AFFileNodePtr a = file(QStringLiteral("a"), QStringLiteral("a.jpg"));
    const AFFileNodePtr b = file(QStringLiteral("b"), QStringLiteral("b.png"));
    const AFFileNodePtr heif = file(QStringLiteral("h"), QStringLiteral("h.heif"));
    const AFFileNodePtr text = file(QStringLiteral("t"), QStringLiteral("t.txt"));
    // A folder whose name looks like a picture: it must be skipped for being a folder, since its
    // extension would let it in.
    auto folder = AFFileNode::create(QStringLiteral("f"), QStringLiteral("9"), QStringLiteral("f.jpg"), true);
    const AFFileNodeList siblings = {a, text, heif, folder, b};
    // The copies share IDs with a and b but are separate objects, so a match by pointer and a
    // match by ID can be told apart.
    const AFFileNodePtr bCopy = file(QStringLiteral("b"), QStringLiteral("b.png"));
    const AFFileNodePtr aCopy = file(QStringLiteral("a"), QStringLiteral("a.jpg"));
    const AFFileNodePtr stranger = file(QStringLiteral("z"), QStringLiteral("z.jpg"));

    // The index counts within the filtered pages, not the siblings: b is fifth in the folder but
    // has index 1 once the text, the heif file and the folder are gone. An ID match counts only at
    // a position above 0, so aCopy, which matches at 0, falls back to a single page of its own.
    struct Case {
        const char *what;
        AFFileNodePtr opened;
        AFFileNodeList siblings;
        QStringList names;
        qint64 index;
    } cases[] = {
        {"the same object", b, siblings, {QStringLiteral("a.jpg"), QStringLiteral("b.png")}, 1},
        {"an equal identifier", bCopy, siblings, {QStringLiteral("a.jpg"), QStringLiteral("b.png")}, 1},
        {"an equal identifier at position 0 is not enough", aCopy, siblings, {QStringLiteral("a.jpg")}, 0},
        {"absent from the folder", stranger, siblings, {QStringLiteral("z.jpg")}, 0},
        {"a heif file is not paged", heif, siblings, {QStringLiteral("h.heif")}, 0},
        {"no siblings", a, {}, {QStringLiteral("a.jpg")}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AFFileOpenRules::ImagePages pages = AFFileOpenRules::imagePages(c.opened, c.siblings);
        EXPECT_EQ(names(pages.files), c.names);
        EXPECT_EQ(pages.index, c.index);
        // The records are compared by pointer here. For aCopy this matters: the sibling a has the
        // same name and ID, so the name check alone could not tell which of them was returned.
        if (pages.files.size() == 1) {
            EXPECT_EQ(pages.files.first(), c.opened) << "the opened record itself";
        }
    }
}

TEST(FileOpenRules, ThePlaylistTakesTheFolderAudioInNumericNameOrder)
{
    const AFFileNodePtr opened = file(QStringLiteral("o"), QStringLiteral("track 2.mp3"));
    const AFFileNodePtr t10 = file(QStringLiteral("1"), QStringLiteral("track 10.mp3"));
    const AFFileNodePtr aiff = file(QStringLiteral("3"), QStringLiteral("b.AIFF"));
    const AFFileNodePtr ape = file(QStringLiteral("4"), QStringLiteral("c.ape"));
    const AFFileNodePtr doc = file(QStringLiteral("5"), QStringLiteral("d.txt"));
    auto folder = AFFileNode::create(QStringLiteral("6"), QStringLiteral("9"), QStringLiteral("e.mp3"), true);
    // Of the seven entries three remain. The ape file, the text and the folder are dropped, and
    // track 10, listed twice, is kept once. The sort then puts track 2 before track 10, where
    // plain text order would reverse them.
    const AFFileNodeList siblings = {t10, aiff, ape, doc, folder, opened, t10};

    struct Case {
        const char *what;
        AFFileNodePtr file;
        AFFileNodeList siblings;
        QStringList names;
    } cases[] = {
        {"sorted, aiff in, ape out, no repeats", opened, siblings,
         {QStringLiteral("b.AIFF"), QStringLiteral("track 2.mp3"), QStringLiteral("track 10.mp3")}},
        {"no parent folder", file(QStringLiteral("o"), QStringLiteral("x.mp3"), 0, QString()), siblings, {}},
        {"no siblings", opened, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(AFFileOpenRules::audioPlaylist(*c.file, c.siblings)), c.names);
    }
}

TEST(FileOpenRules, AWindowGoesBesideItsCallerInsideTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    // Both rows agree with a gap of 20 and vertical centring on the caller. First row: x is 100 +
    // 600 + 20 = 720 and y is 100 + (400 - 600) / 2 = 0. In the second, 1620 + 800 would pass the
    // right edge at 1920, so x becomes 1920 - 800 - 20 = 1100, and y is 200 + (400 - 200) / 2 =
    // 300.
    struct Case {
        const char *what;
        QRect caller;
        QSize size;
        QPoint origin;
    } cases[] = {
        {"room on the right", QRect(100, 100, 600, 400), QSize(800, 600), QPoint(720, 0)},
        {"pulled back from the right edge", QRect(1000, 200, 600, 400), QSize(800, 200), QPoint(1100, 300)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(AFFileOpenRules::placementBeside(c.caller, c.size, screen), c.origin);
    }
}
