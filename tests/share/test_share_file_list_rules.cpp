// The shared-folder list's plain parts: reply entries as drive records, kinds and type texts,
// folder icons, titles and the row menu.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "share/AFShareFileListRules.h"
#include "tests/support/qstring_printer.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

namespace listRules = AFShareFileListRules;

// Text that doesn't parse, or whose top level is not an object, yields an empty object here
// instead of an error, so a typo in a case shows up as an entry without keys.
QJsonObject object(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Another member's share (no sharer known, kind 0, nobody signed in) of the folder "700".
AFFamilyShareItem othersShareOfFolder700()
{
    // The current user is held by the shared data center, not by the test, so one set earlier in
    // the same process would still be there and could change whose share this counts as.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    AFFamilyShareItem others;
    others.setShareID(QStringLiteral("fs3"));
    others.setShareFID(QStringLiteral("700"));
    return others;
}

// Each entry goes through nodeFromEntry without a share. When "fc" is present it decides alone, as
// a number or as text: 0 is a folder, 1 a file. Without it, a pick code or a hash makes the entry
// a file, while empty values and the hash "0" count as missing and leave a folder.
TEST(ShareFileListRules, EntriesBecomeRecordsWithKindAndTypeText)
{
    // The extension is expected in lower case, whatever the name's case, and empty for a name
    // without a dot. A folder has none either, even when its name looks like a file's, as
    // "dir.zip" does.
    struct Case {
        const char *entry;
        bool folder;
        qint64 kind;
        QString type;
        QString extension;
    };
    // The kinds seen here are 0 for folders, 2 for pictures, 3 for videos, 5 for documents and 10
    // for the rest. Kind 10 shows its extension in capitals, so "setup.exe" reads "EXE", and falls
    // back to the general word for a file when there is no extension. "x.opus" belongs to this
    // group, not to the audio files.
    const QList<Case> cases = {
        {R"({"n": "photo.HEIC", "fc": 1, "sha": "AB"})", false, 2, "图片", "heic"},
        {R"({"n": "readme.nfo", "fc": "1"})", false, 5, "文档", "nfo"},
        {R"({"n": "setup.exe", "fc": 1})", false, 10, "EXE", "exe"},
        {R"({"n": "Makefile", "fc": 1})", false, 10, "文件", ""},
        {R"({"n": "x.opus", "fc": 1})", false, 10, "OPUS", "opus"},
        {R"({"n": "A.JPG", "fc": 1})", false, 2, "图片", "jpg"},
        {R"({"n": "dir.zip", "fc": 0})", true, 0, "文件夹", ""},
        {R"({"n": "d2", "fc": "0"})", true, 0, "文件夹", ""},
        {R"({"n": "no fc, nothing", "sha": "", "pc": ""})", true, 0, "文件夹", ""},
        {R"({"n": "no fc, sha 0", "sha": "0"})", true, 0, "文件夹", ""},
        {R"({"n": "no fc, pick code", "pc": "abc"})", false, 10, "文件", ""},
        {R"({"n": "clip.mkv", "sha1": "FF"})", false, 3, "视频", "mkv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // With a null share there is no owner to copy from, which is why none of these nodes may
        // be marked as another member's.
        const AFFileNodePtr node = listRules::nodeFromEntry(object(c.entry), nullptr);
        EXPECT_EQ(node->isDirectory(), c.folder);
        EXPECT_EQ(node->fileType(), c.kind);
        EXPECT_EQ(listRules::typeText(*node), c.type);
        EXPECT_EQ(node->fileExtension(), c.extension);
        EXPECT_FALSE(node->isOthersShare());
    }
    // The same builder must also accept the long key names ("file_id", "file_name", "pick_code")
    // beside the short ones above, and a size sent as text: "2048" becomes the number 2048.
    const AFFileNodePtr full = listRules::nodeFromEntry(
        object(R"({"file_id": "9", "file_name": "v.mp4", "file_size": "2048", "pick_code": "pc1", "sha1": "AA", "tp": 1700000000,
                  "play_long": 61, "vdi": 4, "width": 1920, "height": 1080, "fc": 1})"),
        nullptr);
    EXPECT_EQ(full->fileID(), QStringLiteral("9"));
    EXPECT_EQ(full->fileSize(), 2048);
    EXPECT_EQ(full->pickCode(), QStringLiteral("pc1"));
    // Comparing seconds since the epoch keeps the check independent of the machine's time zone.
    EXPECT_EQ(full->modifyTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(full->duration(), 61);
    EXPECT_EQ(full->videoType(), 4);
    EXPECT_EQ(full->imageWidth(), 1920);
    EXPECT_EQ(full->imageHeight(), 1080);
}

// parseFileList keeps two outcomes apart: a reply with a list, even an empty one, gives a value,
// and a reply without a list gives nullopt. Merging them would make a malformed reply look like an
// empty folder.
TEST(ShareFileListRules, RepliesGiveTheirListOrNone)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    AFFamilyShareItem others; // no sharer known, shareType 0: another member's
    others.setShareID(QStringLiteral("fs7"));
    AFFamilyShareItem own;
    // Share type 1 is enough to make the share the user's own, even with nobody signed in.
    own.setShareType(1);
    struct Case {
        const char *name;
        const char *reply;
        std::optional<qsizetype> rows;
    };
    // The list may be "data" itself or lie inside it under "list", "data" or "file_list". Values
    // that are not objects are dropped, so the first case sends three values and expects 2 rows.
    const QList<Case> cases = {
        {"data array", R"({"data": [{"n": "a"}, 5, {"n": "b"}]})", 2},
        {"data.list", R"({"data": {"list": [{"n": "a"}]}})", 1},
        {"data.data", R"({"data": {"data": [{"n": "a"}, {"n": "b"}, {"n": "c"}]}})", 3},
        {"file_list only", R"({"data": {"file_list": [{"n": "a"}]}})", 1},
        {"empty list", R"({"data": []})", 0},
        {"data a number", R"({"data": 5})", std::nullopt},
        {"data a string", R"({"data": "x"})", std::nullopt},
        {"object without a list", R"({"data": {"count": 3}})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto nodes = listRules::parseFileList(object(c.reply), others);
        // This has to be an ASSERT: it guards the dereference of c.rows below, which would be
        // undefined for a case without rows.
        ASSERT_EQ(nodes.has_value(), c.rows.has_value());
        if (!nodes)
            continue;
        EXPECT_EQ(nodes->size(), *c.rows);
        // Nodes from another member's share must carry its identifier, since later requests for
        // what lies inside a folder of that share name the share as well.
        for (const AFFileNodePtr &node : *nodes) {
            EXPECT_TRUE(node->isOthersShare());
            EXPECT_EQ(node->shareID(), QStringLiteral("fs7"));
        }
    }
    // Nodes from the user's own share stay plain drive records, with neither the mark nor a share
    // identifier.
    const auto ownNodes = listRules::parseFileList(object(R"({"data": [{"n": "a.mp4", "fc": 1}]})"), own);
    ASSERT_TRUE(ownNodes.has_value());
    ASSERT_EQ(ownNodes->size(), 1);
    EXPECT_FALSE(ownNodes->first()->isOthersShare());
    EXPECT_TRUE(ownNodes->first()->shareID().isEmpty());
}

TEST(ShareFileListRules, FolderIconsTitlesAndMenus)
{
    struct IconCase {
        QString name, icon;
    };
    // The icon follows a word found inside the folder's name, in Chinese or English. When several
    // words match, music comes before video: "Music and Video" gets folder_music. A name without
    // such a word gets the plain folder.
    for (const IconCase &c : QList<IconCase>{{"我的音乐", "folder_music"},
                                             {"Holiday Photos", "folder_img"},
                                             {"Music and Video", "folder_music"},
                                             {"家庭视频", "folder_video"},
                                             {"工作文档", "folder_doc"},
                                             {"杂项", "folder"}}) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(listRules::folderIconName(c.name), c.icon);
    }
    // The subfolder's name is optional, and the " / " appears only together with it.
    EXPECT_EQ(listRules::title(QStringLiteral("相册")), QStringLiteral("共享文件夹: 相册"));
    EXPECT_EQ(listRules::title(QStringLiteral("相册"), QStringLiteral("2024")), QStringLiteral("共享文件夹: 相册 / 2024"));

    struct MenuCase {
        const char *entry;
        QStringList titles;
    };
    // The rest of the menu is the same for the kinds tried here, so the cases differ just in their
    // first title. A full menu is five entries: that title plus these four.
    const QStringList tail = {"-", "下载", "-", "复制分享链接"};
    for (const MenuCase &c : QList<MenuCase>{{R"({"n": "d", "fc": 0})", QStringList{"打开"} + tail},
                                             {R"({"n": "a.png", "fc": 1})", QStringList{"查看图片"} + tail},
                                             {R"({"n": "a.mkv", "fc": 1})", QStringList{"播放视频"} + tail},
                                             {R"({"n": "a.flac", "fc": 1})", QStringList{"播放音频"} + tail},
                                             {R"({"n": "a.exe", "fc": 1})", QStringList{"打开"} + tail}}) {
        SCOPED_TRACE(c.entry);
        QStringList titles;
        // Separators are written as "-" so that one list comparison checks titles, order and
        // grouping together. Before C++23 the temporary node is gone once the loop's range is set
        // up, so the loop relies on the returned items not pointing into it.
        for (const listRules::MenuItem &item : listRules::menuForNode(*listRules::nodeFromEntry(object(c.entry), nullptr)))
            titles << (item.action == listRules::MenuItem::Action::Separator ? QStringLiteral("-") : item.title);
        EXPECT_EQ(titles, c.titles);
    }
}

} // namespace

#include "share/AFShareFolderRecords.h"

namespace {

namespace records = AFShareFolderRecords;

// listRecord follows the same order as nodeFromEntry: "fc" first, then hash or pick code. It also
// accepts the long key "pick_code", and a folder's kind is 0.
TEST(ShareFolderRecords, ListRecordsFollowFcThenShaAndPickCode)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    AFFamilyShareItem others;
    others.setShareID(QStringLiteral("fs3"));
    AFFamilyShareItem own;
    own.setShareType(1);
    struct Case {
        const char *entry;
        bool folder;
        qint64 kind;
    };
    for (const Case &c : QList<Case>{{R"({"n": "a", "fc": 1})", false, 10},
                                     {R"({"n": "a", "fc": "1"})", false, 10},
                                     {R"({"n": "a", "fc": 0})", true, 0},
                                     {R"({"n": "a", "sha": "", "pc": ""})", true, 0},
                                     {R"({"n": "a", "sha": "AB"})", false, 10},
                                     {R"({"n": "a", "pick_code": "p"})", false, 10},
                                     {R"({"n": "A.JPG", "fc": 1})", false, 2},
                                     {R"({"n": "x.opus", "fc": 1})", false, 10},
                                     {R"({"n": "x.flac", "fc": 1})", false, 4}}) {
        SCOPED_TRACE(c.entry);
        const AFFileNodePtr node = records::listRecord(object(c.entry), own);
        EXPECT_EQ(node->isDirectory(), c.folder);
        EXPECT_EQ(node->fileType(), c.kind);
        EXPECT_FALSE(node->isOthersShare());
    }
    // The same call with another member's share adds the mark and the share's identifier, while
    // the kind still comes from the name: mp4 gives 3.
    const AFFileNodePtr shared = records::listRecord(object(R"({"n": "v.mp4", "fc": 1})"), others);
    EXPECT_TRUE(shared->isOthersShare());
    EXPECT_EQ(shared->shareID(), QStringLiteral("fs3"));
    EXPECT_EQ(shared->fileType(), 3);
}

// driveRecord decides differently from listRecord. Without "fc" it looks at "file_type", where
// "folder" or 0 means a folder and "mp4" a file. An entry with neither key is a file, whereas
// listRecord takes one with an empty hash and pick code for a folder.
TEST(ShareFolderRecords, DriveRecordsTakeKindParentAndShare)
{
    const AFFamilyShareItem others = othersShareOfFolder700();
    struct Case {
        const char *entry;
        bool folder;
        QString parent;
    };
    for (const Case &c : QList<Case>{{R"({"n": "a", "fc": 1, "cid": "5"})", false, "5"},
                                     {R"({"n": "a", "fc": 0, "pid": "6"})", true, "6"},
                                     {R"({"n": "a", "file_type": "folder"})", true, "700"},
                                     {R"({"n": "a", "file_type": 0})", true, "700"},
                                     {R"({"n": "a", "file_type": "mp4"})", false, "700"},
                                     {R"({"n": "a"})", false, "700"}}) {
        SCOPED_TRACE(c.entry);
        const AFFileNodePtr node = records::driveRecord(object(c.entry), others, QString());
        EXPECT_EQ(node->isDirectory(), c.folder);
        // A folder's kind is 1 in a drive record but 0 in a list record, so code that compares
        // kinds must know which builder made the node.
        EXPECT_EQ(node->fileType(), c.folder ? 1 : 10);
        // A file's parent comes from "cid" and a folder's from "pid". When that key is missing the
        // shared folder itself, "700", is the parent.
        EXPECT_EQ(node->parentID(), c.parent);
        EXPECT_EQ(node->fvs(), 1);
        EXPECT_EQ(node->shareID(), QStringLiteral("fs3"));
        EXPECT_TRUE(node->isOthersShare());
    }
    // A share identifier passed as the third argument replaces the share's own; the empty one in
    // the loop above left "fs3" in place.
    EXPECT_EQ(records::driveRecord(object(R"({"n": "a"})"), others, QStringLiteral("fs9"))->shareID(), QStringLiteral("fs9"));

    struct ListCase {
        const char *data;
        std::optional<qsizetype> size;
    };
    // listOfData only finds the list and does not filter it, so the number among the objects still
    // counts and the size is 3. Unlike parseFileList it does not look under "file_list".
    for (const ListCase &c : QList<ListCase>{{R"([{"n": "a"}, 1, {"n": "b"}])", 3},
                                             {R"({"list": [{"n": "a"}]})", 1},
                                             {R"({"data": [{"n": "a"}, {"n": "b"}]})", 2},
                                             {R"({"file_list": []})", std::nullopt},
                                             {R"("text")", std::nullopt}}) {
        SCOPED_TRACE(c.data);
        // The value is wrapped in an object because a bare string is not accepted as a whole
        // document by every Qt version; "v" is just the key it is read back from.
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray("{\"v\": ") + c.data + "}");
        const auto list = records::listOfData(document.object().value(QLatin1String("v")));
        ASSERT_EQ(list.has_value(), c.size.has_value());
        if (list) {
            EXPECT_EQ(list->size(), *c.size);
        }
    }
    // Filtering happens in this second step: of the three values found, the two objects become
    // records and the number is dropped.
    EXPECT_EQ(records::listRecords(*records::listOfData(QJsonDocument::fromJson(R"([{"n": "a"}, 1, {"n": "b"}])").array()),
                                   others)
                  .size(),
              2);
}

} // namespace

namespace {

// The service's drive listings name a folder by "cid" (its parent by "pid") and a file by "fid"
// (its folder by "cid"): every builder finds both identifiers.
TEST(ShareFolderRecords, FoldersNamedByCidKeepTheirIdentifier)
{
    const AFFamilyShareItem others = othersShareOfFolder700();
    struct Case {
        const char *entry;
        QString fileID;
        QString parent;
    };
    // "cid" changes its meaning with the entry. A folder without "fid" takes it as its own
    // identifier, and its parent is then "pid" or the shared folder "700". Once "fid" is present,
    // as in the third case, "cid" is the parent. A file without "fid" keeps an empty identifier,
    // because taking "cid" would give it the identity of its folder.
    for (const Case &c : QList<Case>{{R"({"n": "sub", "fc": "0", "cid": "41", "pid": "700"})", "41", "700"},
                                     {R"({"n": "sub", "fc": "0", "cid": "41"})", "41", "700"},
                                     {R"({"n": "sub", "fc": "0", "fid": "9", "cid": "41"})", "9", "41"},
                                     {R"({"n": "a.txt", "fc": "1", "fid": "42", "cid": "41", "sha": "AA"})", "42", "41"},
                                     {R"({"n": "b.txt", "fc": "1", "cid": "41", "sha": "AA"})", "", "41"}}) {
        SCOPED_TRACE(c.entry);
        const QJsonObject entry = object(c.entry);
        const AFFileNodePtr drive = records::driveRecord(entry, others, QString());
        EXPECT_EQ(drive->fileID(), c.fileID);
        EXPECT_EQ(drive->parentID(), c.parent);
        EXPECT_EQ(records::listRecord(entry, others)->fileID(), c.fileID);
        EXPECT_EQ(listRules::nodeFromEntry(entry, &others)->fileID(), c.fileID);
    }
}

TEST(ShareFileListRules, ListingAddressesByShareAndFolder)
{
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    AFFamilyShareItem others; // no sharer and kind 0: another member's
    // The identifiers contain characters with a meaning in a query. An unescaped "&" would cut
    // share_id to "fs" and leave a stray item "3", failing both the value and the count.
    others.setShareID(QStringLiteral("fs&3"));
    others.setShareFID(QStringLiteral("700"));
    AFFamilyShareItem own;
    own.setShareID(QStringLiteral("fs+4"));
    own.setShareType(1);
    struct Case {
        QString address;
        QString path;
        QList<QPair<QString, QString>> query;
    };
    // For another member's share both levels use the same path, with the share and a folder. The
    // user's own share is asked for by its code at the top, but its subfolders are ordinary drive
    // folders listed by "cid" alone.
    for (const Case &c : QList<Case>{
             {listRules::topLevelAddress(others, 0, 100), "/usershare/filelist", {{"share_id", "fs&3"}, {"cid", "700"}, {"offset", "0"}, {"limit", "100"}}},
             {listRules::subFolderAddress(others, "41", 100, 100), "/usershare/filelist", {{"share_id", "fs&3"}, {"cid", "41"}, {"offset", "100"}, {"limit", "100"}}},
             {listRules::topLevelAddress(own, 0, 100), "/share/shareinfo", {{"share_code", "fs+4"}, {"offset", "0"}, {"limit", "100"}}},
             {listRules::subFolderAddress(own, "52", 0, 100), "/files", {{"cid", "52"}, {"offset", "0"}, {"limit", "100"}}}}) {
        SCOPED_TRACE(c.address.toStdString());
        const QUrl url(c.address);
        EXPECT_TRUE(url.path().endsWith(c.path)) << url.path().toStdString(); // after the host's own prefix, if any
        const QUrlQuery query(url);
        // The loop below looks up expected keys only, so this count is what catches a surplus
        // parameter.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), c.query.size());
        for (const auto &[key, value] : c.query)
            EXPECT_EQ(query.queryItemValue(key, QUrl::FullyDecoded), value) << key.toStdString();
    }
}

} // namespace
