#include "model/AFFileNode.h"
#include "platform/keyed_archive.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLocale>

namespace {

QJsonObject json(const char *text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// ---- parsing -------------------------------------------------------------------------------------

struct ParseCase {
    const char *entry;
    const char *fileID;
    const char *parentID;
    const char *name;
    bool isDirectory;
    qint64 fileType;
};

TEST(FileNodeParseTest, IdentityAndFolderRulesFollowTheOrderedKeys)
{
    const ParseCase cases[] = {
        // "fc" decides without "file_id" and "category_id": 0 / "0" / 2 / an array make a folder.
        {R"({"fid":7,"fc":0,"n":"a"})", "7", "0", "a", true, 1},
        {R"({"fid":7,"fc":"0","n":"a"})", "7", "0", "a", true, 1},
        {R"({"fid":7,"fc":2,"n":"a"})", "7", "0", "a", true, 1},
        {R"({"fid":7,"fc":[1],"n":"a"})", "7", "0", "a", true, 1},
        {R"({"fid":7,"fc":1,"n":"a.jpg"})", "7", "0", "a.jpg", false, 2},
        {R"({"fid":7,"fc":"1","n":"a.jpg"})", "7", "0", "a.jpg", false, 2},
        {R"({"fid":7,"fc":true,"n":"a.jpg"})", "7", "0", "a.jpg", false, 2},
        // "file_id" makes a file whatever "fc" says.
        {R"({"file_id":9,"fc":0,"n":"b.mp4"})", "9", "0", "b.mp4", false, 3},
        // "category_id" without "sha1" is a folder; with "sha1" the other keys decide.
        {R"({"category_id":3,"category_name":"A"})", "3", "3", "A", true, 1},
        {R"({"category_id":3,"category_name":"A.zip","sha1":"AB"})", "3", "3", "A.zip", false, 6},
        {R"({"category_id":3,"category_name":"A","sha1":"AB","dir":1})", "3", "3", "A", true, 1},
        {R"({"category_id":3,"category_name":"A","sha1":"AB","fc":"0"})", "3", "3", "A", true, 1},
        // A JSON null under "fid" counts as present: the identifier is empty, "file_id" is not read.
        {R"({"fid":null,"file_id":"5","n":"x.txt"})", "", "0", "x.txt", false, 5},
        // Identifier values: numbers as decimal text, strings as they are, other values "".
        {R"({"cid":"0012","pid":12,"n":"d","dir":"true"})", "0012", "12", "d", true, 1},
        {R"({"fid":[1],"pid":{"a":1},"n":"e"})", "", "0", "e", false, 0},
        {R"({"pc":"abc","n":"f.APK"})", "abc", "0", "f.APK", false, 9},
        {R"({"fid":12345678901234567,"n":"big.rar"})", "12345678901234567", "0", "big.rar", false, 6},
        // Names come from the first present key.
        {R"({"fid":1,"fn":"first","n":"second"})", "1", "0", "first", false, 0},
        {R"({"fid":1,"file_name":"x.bz2","category_name":"y"})", "1", "0", "x.bz2", false, 6},
        {R"({})", "", "0", "", false, 0},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.entry);
        const AFFileNodePtr node = AFFileNode::fileNodeWithDictionary(json(c.entry));
        ASSERT_TRUE(node);
        EXPECT_EQ(node->fileID(), QString::fromUtf8(c.fileID));
        EXPECT_FALSE(node->fileID().isNull());
        EXPECT_EQ(node->parentID(), QString::fromUtf8(c.parentID));
        EXPECT_EQ(node->fileName(), QString::fromUtf8(c.name));
        EXPECT_EQ(node->isDirectory(), c.isDirectory);
        EXPECT_EQ(node->fileType(), c.fileType);
        if (c.isDirectory) {
            EXPECT_TRUE(node->sha1().isNull());
            EXPECT_TRUE(node->fileExtension().isNull());
            EXPECT_EQ(node->childCount(), 0);
        }
        ASSERT_TRUE(node->fileInfo());
        EXPECT_EQ(node->fileInfo()->fileID(), node->fileID());
        EXPECT_EQ(node->fileInfo()->isDirectory(), node->isDirectory());
    }
}

TEST(FileNodeParseTest, NumbersBooleansAndLenientValues)
{
    struct Case {
        const char *entry;
        std::function<void(const AFFileNode &)> check;
    };
    const Case cases[] = {
        {R"({"fs":"123abc"})", [](const AFFileNode &n) { EXPECT_EQ(n.fileSize(), 123); }},
        {R"({"fs":null,"s":5})", [](const AFFileNode &n) { EXPECT_EQ(n.fileSize(), 0); }},
        {R"({"s":4294967296000})", [](const AFFileNode &n) { EXPECT_EQ(n.fileSize(), 4294967296000LL); }},
        {R"({"s":[7]})", [](const AFFileNode &n) { EXPECT_EQ(n.fileSize(), 0); }},
        {R"({"score":"4"})", [](const AFFileNode &n) { EXPECT_EQ(n.rating(), 4); }},
        {R"({"score":3})", [](const AFFileNode &n) { EXPECT_EQ(n.rating(), 3); }},
        {R"({"score":[4]})", [](const AFFileNode &n) { EXPECT_EQ(n.rating(), 0); }},
        {R"({"w":640})", [](const AFFileNode &n) { EXPECT_EQ(n.imageWidth(), 0); EXPECT_EQ(n.imageHeight(), 0); }},
        {R"({"w":"640","h":480})", [](const AFFileNode &n) { EXPECT_EQ(n.imageWidth(), 640); EXPECT_EQ(n.imageHeight(), 480); }},
        {R"({"m":"1"})", [](const AFFileNode &n) { EXPECT_TRUE(n.isStarred()); }},
        {R"({"ism":0,"m":1})", [](const AFFileNode &n) { EXPECT_TRUE(n.isStarred()); }},
        {R"({"star":2})", [](const AFFileNode &n) { EXPECT_FALSE(n.isStarred()); }},
        {R"({"starred":"yes"})", [](const AFFileNode &n) { EXPECT_TRUE(n.isStarred()); }},
        {R"({"starred":"no","is_star":true})", [](const AFFileNode &n) { EXPECT_TRUE(n.isStarred()); }},
        {R"({"m":null,"starred":[1]})", [](const AFFileNode &n) { EXPECT_FALSE(n.isStarred()); }},
        {R"({"isp":"1"})", [](const AFFileNode &n) { EXPECT_TRUE(n.isHidden()); }},
        {R"({"isp":0,"hdf":1})", [](const AFFileNode &n) { EXPECT_TRUE(n.isHidden()); }},
        {R"({"fvs":"1"})", [](const AFFileNode &n) { EXPECT_EQ(n.fvs(), 1); }},
        {R"({"fdes":1})", [](const AFFileNode &n) { EXPECT_TRUE(n.hasRemarks()); }},
        {R"({"fdes":"1"})", [](const AFFileNode &n) { EXPECT_TRUE(n.hasRemarks()); }},
        {R"({"fdes":"01"})", [](const AFFileNode &n) { EXPECT_FALSE(n.hasRemarks()); }},
        {R"({"fdes":[1]})", [](const AFFileNode &n) { EXPECT_FALSE(n.hasRemarks()); }},
        {R"({"play_long":"95"})", [](const AFFileNode &n) { EXPECT_TRUE(n.canPlay()); EXPECT_EQ(n.duration(), 95); }},
        {R"({"play_long":null})", [](const AFFileNode &n) { EXPECT_TRUE(n.canPlay()); EXPECT_EQ(n.duration(), 0); }},
        {R"({"def2":3,"definition2":4})", [](const AFFileNode &n) { EXPECT_EQ(n.videoType(), 3); }},
        {R"({"u":"U"})", [](const AFFileNode &n) { EXPECT_EQ(n.thumbnailURL(), "U"); EXPECT_EQ(n.downloadURL(), "U"); }},
        {R"({"thumb":"T","download_url":"D","u":"U"})",
         [](const AFFileNode &n) { EXPECT_EQ(n.thumbnailURL(), "T"); EXPECT_EQ(n.downloadURL(), "D"); }},
        {R"({"labels":"1,2","fl":[{"id":"1"}]})",
         [](const AFFileNode &n) {
             EXPECT_EQ(n.labelIDs(), QVariant(QStringLiteral("1,2")));
             ASSERT_TRUE(n.labelNames().has_value());
             EXPECT_EQ(n.labelNames()->size(), 1);
         }},
        {R"({"fl":"not a list"})", [](const AFFileNode &n) { EXPECT_FALSE(n.labelNames().has_value()); }},
        {R"({"ico":"PSD","n":"a.jpg"})", [](const AFFileNode &n) { EXPECT_EQ(n.fileExtension(), "PSD"); EXPECT_EQ(n.fileType(), 10); }},
        {R"({"n":"Photo.JPG","sha":"AB12"})", [](const AFFileNode &n) { EXPECT_EQ(n.fileExtension(), "jpg"); EXPECT_EQ(n.sha1(), "AB12"); }},
        {R"({"top":"1"})", [](const AFFileNode &n) { EXPECT_TRUE(n.fileInfo()->isTop()); }},
        {R"({"is_top":0,"isTop":1})", [](const AFFileNode &n) { EXPECT_FALSE(n.fileInfo()->isTop()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const AFFileNodePtr node = AFFileNode::fileNodeWithDictionary(json(c.entry));
        c.check(*node);
    }
}

TEST(FileNodeParseTest, TimesAndDefaultsOfAnEmptyEntry)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const AFFileNodePtr empty = AFFileNode::fileNodeWithDictionary(QJsonObject());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(empty->createTime().isValid());
    EXPECT_GE(empty->createTime().toMSecsSinceEpoch(), before);
    EXPECT_LE(empty->createTime().toMSecsSinceEpoch(), after);
    EXPECT_EQ(empty->modifyTime(), empty->createTime());
    EXPECT_EQ(empty->fileExtension(), "");
    EXPECT_FALSE(empty->fileExtension().isNull());
    EXPECT_EQ(empty->fileType(), 0);
    EXPECT_FALSE(empty->isStarred() || empty->isHidden() || empty->hasRemarks() || empty->fileInfo()->isTop());
    EXPECT_EQ(empty->fvs(), 0);
    EXPECT_EQ(empty->rating(), 0);
    EXPECT_TRUE(empty->pickCode().isNull());

    const AFFileNodePtr asText = AFFileNode::fileNodeWithDictionary(json(R"({"t":"1700000000"})"));
    const AFFileNodePtr asNumber = AFFileNode::fileNodeWithDictionary(json(R"({"t":1700000000})"));
    EXPECT_EQ(asText->createTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_EQ(asText->createTime(), asNumber->createTime());
    EXPECT_EQ(asText->modifyTime(), asText->createTime());
    const AFFileNodePtr both = AFFileNode::fileNodeWithDictionary(json(R"({"uppt":10,"t":20,"uet":"30.5","te":40})"));
    EXPECT_EQ(both->createTime().toMSecsSinceEpoch(), 10000);
    EXPECT_EQ(both->modifyTime().toMSecsSinceEpoch(), 30500);
    EXPECT_EQ(both->fileInfo()->createdTime(), both->createTime());
    // A time that is not a number reads as absent instead of 1970.
    const AFFileNodePtr nullTime = AFFileNode::fileNodeWithDictionary(json(R"({"t":null})"));
    EXPECT_GE(nullTime->createTime().toMSecsSinceEpoch(), before);
}

TEST(FileNodeParseTest, VariantDictionariesParseLikeJson)
{
    const QVariantMap entry{{"fid", 7}, {"fc", QVariant::fromValue(nullptr)}, {"n", "x.png"}, {"score", "5"}};
    const AFFileNodePtr node = AFFileNode::fileNodeWithDictionary(entry);
    EXPECT_EQ(node->fileID(), "7");
    EXPECT_TRUE(node->isDirectory()); // "fc" null is present and not 1
    EXPECT_EQ(node->rating(), 5);
}

// ---- dictionary, copy, size text -----------------------------------------------------------------

TEST(FileNodeDictionaryTest, CompactFormReadsBackAndLeavesOutEmptyFields)
{
    AFFileNodePtr folder = AFFileNode::create("5", "0", "Folder", true);
    folder->setFileType(1);
    folder->setChildCount(1);
    folder->setIsStarred(true);
    const QVariantMap f = folder->toDictionary();
    EXPECT_EQ(f.value("dir"), true);
    EXPECT_EQ(f.value("m"), 1);
    EXPECT_EQ(f.value("t"), 0.0);
    EXPECT_FALSE(f.contains("sha"));
    EXPECT_FALSE(f.contains("score"));
    // A folder with one entry still reads back as a folder.
    const AFFileNodePtr back = AFFileNode::fileNodeWithDictionary(f);
    EXPECT_TRUE(back->isDirectory());
    EXPECT_EQ(back->fileID(), "5");
    EXPECT_TRUE(back->isStarred());

    AFFileNodePtr file = AFFileNode::create("9", "5", "song.mp3");
    file->setSha1("ABCDEF");
    file->setRating(4);
    file->setDuration(200);
    file->setCreateTime(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
    file->setLabelIDs(QVariantList{"1"});
    const QVariantMap d = file->toDictionary();
    EXPECT_EQ(d.value("sha"), "ABCDEF");
    EXPECT_FALSE(d.contains("pc"));
    EXPECT_FALSE(d.contains("dir"));
    EXPECT_EQ(d.value("score"), "4");
    EXPECT_EQ(d.value("play_long"), 200);
    EXPECT_EQ(d.value("t"), 1000.0);
    EXPECT_FALSE(d.contains("w"));
    const AFFileNodePtr fileBack = AFFileNode::fileNodeWithDictionary(d);
    EXPECT_FALSE(fileBack->isDirectory());
    EXPECT_EQ(fileBack->sha1(), "ABCDEF");
    EXPECT_EQ(fileBack->rating(), 4);
    EXPECT_EQ(fileBack->parentID(), "5");
}

TEST(FileNodeDictionaryTest, CopyCarriesIdentityButNotUserAnnotations)
{
    AFFileNodePtr node = AFFileNode::fileNodeWithDictionary(json(
        R"({"fid":"1","pid":"2","n":"a.jpg","s":10,"sha":"ABCDE","pc":"p","labels":["L"],"fl":[{"id":"L"}],"score":3,"fdes":1,"vdi":2,"w":3,"h":4,"play_long":5,"m":1})"));
    node->setRemarks("note");
    node->setPath("/a");
    node->addChild(AFFileNode::create("c", "1", "child"));
    const AFFileNodePtr copy = node->copy();
    ASSERT_NE(copy, node);
    EXPECT_EQ(copy->fileID(), "1");
    EXPECT_EQ(copy->parentID(), "2");
    EXPECT_EQ(copy->fileName(), "a.jpg");
    EXPECT_EQ(copy->sha1(), "ABCDE");
    EXPECT_EQ(copy->labelIDs(), node->labelIDs());
    EXPECT_EQ(copy->path(), "/a");
    EXPECT_EQ(copy->fileType(), 2);
    EXPECT_TRUE(copy->isStarred());
    EXPECT_TRUE(copy->canPlay());
    EXPECT_EQ(copy->imageHeight(), 4);
    EXPECT_EQ(copy->createTime(), node->createTime());
    EXPECT_FALSE(copy->labelNames().has_value());
    EXPECT_TRUE(copy->remarks().isNull());
    EXPECT_FALSE(copy->hasRemarks());
    EXPECT_EQ(copy->rating(), 0);
    EXPECT_EQ(copy->videoType(), 0);
    EXPECT_FALSE(copy->children().has_value());
    EXPECT_FALSE(copy->fileInfo());
}

TEST(FileNodeDictionaryTest, SizeTextsInCLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // decimal comma elsewhere
    const struct {
        qint64 size;
        const char *text;
    } cases[] = {{0, "0 B"},         {1023, "1023 B"},          {1024, "1.0 KB"},   {1536, "1.5 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"},
                 {5368709120LL, "5.0 GB"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        AFFileNode node;
        node.setFileSize(c.size);
        EXPECT_EQ(node.formattedFileSize(), QString::fromUtf8(c.text));
    }
    AFFileNode folder;
    folder.setIsDirectory(true);
    folder.setFileSize(1 << 20);
    EXPECT_EQ(folder.formattedFileSize(), QStringLiteral("0 项"));
    folder.setChildCount(12);
    EXPECT_EQ(folder.formattedFileSize(), QStringLiteral("12 项"));
    QLocale::setDefault(previous);
}

// ---- archive -------------------------------------------------------------------------------------

TEST(FileNodeArchiveTest, TreesRoundTripWithPostDecodeResets)
{
    AFFileNode::registerCodableClass();
    AFFileNodePtr root = AFFileNode::fileNodeWithDictionary(json(R"({"cid":"1","n":"root","fc":0,"m":1,"t":5})"));
    root->setPath("/root");
    root->setLocalPath("/tmp/root");
    root->setNodeType(1);
    AFFileNodePtr child = AFFileNode::fileNodeWithDictionary(
        json(R"({"fid":"2","pid":"1","n":"pic.jpg","s":99,"sha":"ABCDEF","pc":"pc2","w":1,"h":2,"labels":["x"],"u":"U"})"));
    child->setRemotePath("root/pic.jpg");
    child->setUploadStatus(3);
    child->setUploadProgress(0.5);
    root->addChild(child);
    ASSERT_EQ(child->parent(), root);

    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(QVariant::fromValue(platform::CodablePtr(root)), &error);
    ASSERT_FALSE(error) << error->localizedDescription.toStdString();
    const QVariant back = platform::unarchivedValue(data, {AFFileNode::archiveClassName()}, &error);
    ASSERT_FALSE(error) << error->localizedDescription.toStdString();
    const auto decoded = std::dynamic_pointer_cast<AFFileNode>(back.value<platform::CodablePtr>());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->fileID(), "1");
    EXPECT_TRUE(decoded->isDirectory());
    EXPECT_EQ(decoded->path(), "/root");
    EXPECT_EQ(decoded->localPath(), "/tmp/root");
    EXPECT_EQ(decoded->nodeType(), 1);
    EXPECT_EQ(decoded->fileType(), 10);
    EXPECT_FALSE(decoded->isStarred());
    EXPECT_FALSE(decoded->createTime().isValid());
    ASSERT_TRUE(decoded->children().has_value());
    ASSERT_EQ(decoded->children()->size(), 1);
    const AFFileNodePtr c = decoded->children()->first();
    EXPECT_EQ(c->fileName(), "pic.jpg");
    EXPECT_EQ(c->fileSize(), 99);
    EXPECT_EQ(c->sha1(), "ABCDEF");
    EXPECT_EQ(c->pickCode(), "pc2");
    EXPECT_EQ(c->remotePath(), "root/pic.jpg");
    EXPECT_EQ(c->uploadStatus(), 3);
    EXPECT_DOUBLE_EQ(c->uploadProgress(), 0.5);
    EXPECT_EQ(c->fileType(), 10); // even for a .jpg
    EXPECT_EQ(c->imageWidth(), 0);
    EXPECT_TRUE(c->labelIDs().isNull());
    EXPECT_TRUE(c->thumbnailURL().isNull());
    EXPECT_TRUE(c->fileExtension().isNull());
    EXPECT_FALSE(c->parent()); // parent links are not restored
    EXPECT_FALSE(c->children().has_value());
}

// ---- trees ---------------------------------------------------------------------------------------

TEST(FileNodeTreeTest, CountsSkipSystemFilesAndFollowUploadStatus)
{
    AFFileNodePtr root = AFFileNode::create("r", "", "folder", true);
    root->setNodeType(1);
    AFFileNodePtr sub = AFFileNode::create("s", "r", "sub", true);
    sub->setNodeType(1);
    root->addChild(sub);
    AFFileNodeList files;
    for (const char *name : {"a.txt", ".DS_Store", "desktop.ini", "Thumbs.db", "DESKTOP.INI"}) {
        AFFileNodePtr f = AFFileNode::create(QString::fromUtf8(name), "s", QString::fromUtf8(name));
        files << f;
        (files.size() % 2 ? root : sub)->addChild(f);
    }
    EXPECT_EQ(root->totalFileCount(), 2);
    EXPECT_EQ(root->pendingFileCount(), 5);
    EXPECT_EQ(root->completedFileCount(), 0);
    files[0]->setUploadStatus(3);
    files[1]->setUploadStatus(3); // .DS_Store: done but not counted
    files[2]->setUploadStatus(4); // failed: still pending
    EXPECT_EQ(root->completedFileCount(), 1);
    EXPECT_EQ(root->pendingFileCount(), 3);
    EXPECT_EQ(root->allFileNodes().size(), 5);
    EXPECT_TRUE(root->containsFile(files[4]));
    EXPECT_TRUE(root->containsFile(AFFileNode::create("Thumbs.db", "", "other record, same id")));
    EXPECT_FALSE(root->containsFile(AFFileNode::create("nope", "", "x")));
    EXPECT_FALSE(root->containsFile(nullptr));
}

TEST(FileNodeTreeTest, WalkIsPreOrderAndStopsAtOnce)
{
    // r ─ a ─ a1
    //   │   └ a2
    //   └ b ─ b1
    AFFileNodePtr r = AFFileNode::create("r", "", "r", true);
    AFFileNodePtr a = AFFileNode::create("a", "r", "a", true);
    AFFileNodePtr b = AFFileNode::create("b", "r", "b", true);
    r->addChild(a);
    r->addChild(b);
    a->addChild(AFFileNode::create("a1", "a", "a1"));
    a->addChild(AFFileNode::create("a2", "a", "a2"));
    b->addChild(AFFileNode::create("b1", "b", "b1"));
    r->addChild(a); // a second time changes nothing
    r->addChild(nullptr);
    EXPECT_EQ(r->children()->size(), 2);

    QStringList order;
    r->enumerateAllNodesWithBlock([&](const AFFileNodePtr &n, bool *) { order << n->fileID(); });
    EXPECT_EQ(order, (QStringList{"r", "a", "a1", "a2", "b", "b1"}));
    for (int stopAt = 1; stopAt <= 6; ++stopAt) {
        SCOPED_TRACE(stopAt);
        QStringList seen;
        r->enumerateAllNodesWithBlock([&](const AFFileNodePtr &n, bool *stop) {
            seen << n->fileID();
            if (seen.size() == stopAt)
                *stop = true;
        });
        EXPECT_EQ(seen, order.mid(0, stopAt));
    }
    r->enumerateAllNodesWithBlock(nullptr);

    r->removeChild(a);
    EXPECT_FALSE(a->parent());
    EXPECT_EQ(r->children()->size(), 1);
    EXPECT_EQ(b->parent(), r);
    AFFileNode plain; // a record not held by a shared pointer can still be walked
    plain.removeChild(b);
    int visits = 0;
    plain.enumerateAllNodesWithBlock([&](const AFFileNodePtr &n, bool *) { visits += n.get() == &plain; });
    EXPECT_EQ(visits, 1);
}

} // namespace
