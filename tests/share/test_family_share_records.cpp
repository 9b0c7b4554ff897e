// The family share's plain parts: the entry record, the list reply's effect on the page's list,
// what a file opens, the details decision and the folder-content dictionary.
#include "app/AFDataCenter.h"
#include "model/AFUserInfo.h"
#include "share/AFFamilyShareItem.h"
#include "share/AFFamilyShareRules.h"
#include "tests/support/qstring_printer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

namespace rules = AFFamilyShareRules;

// Turns a literal into an object or array value. Text that does not parse gives an empty array
// rather than a failure, so a typing error in a case shows up only as a record without values.
QJsonValue json(const char *text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text));
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

// Replaces the user in the process-wide data centre. The change outlives the calling test unless
// it is undone, which is why the tests that sign in set the user back to null at their end.
void signIn(const QVariant &userID)
{
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(userID);
    AFDataCenter::sharedDataCenter()->setCurrentUser(user);
}

// Each row gives one input and the whole record expected from it, so a value that lands in the
// wrong field fails as well.
TEST(FamilyShareItem, ReadsKeysInOrderAndKindsAsDecided)
{
    // The members are filled by position: five texts in the order shown, then the four integers,
    // then the join time.
    struct Case {
        const char *name;
        QJsonValue input;
        QString shareID, shareUID, shareFID, fileName, fileType;
        qint64 shareType, fileCount, totalSize, shareState;
        double joinTime;
    };
    // Precedence belongs to the key and not to its place in the text: "name" is written before
    // "fileName", yet "f" is expected. A key that is present with null ends the search, so
    // "shareId" is not consulted after a null "share_id". The share type is matched by case:
    // "mine" gives 1, while "MINE" gives 0 like "others".
    const QList<Case> cases = {
        {"no value", QJsonValue(), "", "", "", "", "", 0, 0, 0, 0, 0},
        {"array", json("[1,2]"), "", "", "", "", "", 0, 0, 0, 0, 0},
        {"number identifier", json(R"({"share_id": 12345, "share_uid": 77, "fid": 9})"), "12345", "77", "9", "", "", 0, 0, 0, 0, 0},
        {"first key wins", json(R"({"shareId": "a", "sid": "b", "name": "n", "fileName": "f"})"), "a", "", "", "f", "", 0, 0, 0, 0, 0},
        {"null is present and wins", json(R"({"share_id": null, "shareId": "a"})"), "", "", "", "", "", 0, 0, 0, 0, 0},
        {"mine", json(R"({"share_type": "mine"})"), "", "", "", "", "", 1, 0, 0, 0, 0},
        {"MINE", json(R"({"share_type": "MINE"})"), "", "", "", "", "", 0, 0, 0, 0, 0},
        {"others", json(R"({"shareType": "others"})"), "", "", "", "", "", 0, 0, 0, 0, 0},
        {"numeric texts", json(R"({"file_count": "3", "total_size": "2048", "share_state": "2", "join_time": "1700000000.5"})"),
         "", "", "", "", "", 0, 3, 2048, 2, 1700000000.5},
        {"other kinds read 0 and empty",
         json(R"({"file_count": [1], "total_size": {"a": 1}, "join_time": null, "file_name": 5, "file_type": true, "share_id": true})"),
         "", "", "", "", "", 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AFFamilyShareItemPtr item = AFFamilyShareItem::itemWithDictionary(c.input);
        // Even a missing value or an array must yield a record; the checks below dereference it.
        ASSERT_NE(item, nullptr);
        // A null and an empty QString compare equal, so this line alone cannot tell an absent
        // identifier from an empty one; the isNull check that follows does.
        EXPECT_EQ(item->shareID(), c.shareID);
        // A dictionary leaves no identifier absent; anything else gives the plain record.
        EXPECT_EQ(item->shareID().isNull(), !c.input.isObject());
        EXPECT_EQ(item->shareUID(), c.shareUID);
        EXPECT_EQ(item->shareFID(), c.shareFID);
        EXPECT_EQ(item->fileName(), c.fileName);
        EXPECT_EQ(item->fileType(), c.fileType);
        EXPECT_EQ(item->shareType(), c.shareType);
        EXPECT_EQ(item->fileCount(), c.fileCount);
        EXPECT_EQ(item->totalSize(), c.totalSize);
        EXPECT_EQ(item->shareState(), c.shareState);
        // The fraction of a textual time must survive: "1700000000.5" is expected as 1700000000.5,
        // not cut to whole seconds.
        EXPECT_DOUBLE_EQ(item->joinTime(), c.joinTime);
    }
}

TEST(FamilyShareItem, EmptyRecordAndNormalisingSetters)
{
    // isOthersShare depends on the signed-in user, so a user left over from elsewhere could change
    // the answer expected below.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
    AFFamilyShareItem plain;
    EXPECT_TRUE(plain.shareID().isNull());
    EXPECT_FALSE(plain.isFolder());
    EXPECT_TRUE(plain.isOthersShare()); // no sharer known, shareType 0
    EXPECT_EQ(plain.formattedSize(), QStringLiteral("--"));
    EXPECT_EQ(plain.formattedJoinTime(), QStringLiteral("--"));

    // The three identifier setters take a variant and share one rule: text is kept, a number
    // becomes its decimal text, and a list or no value becomes empty text.
    struct Case {
        const char *name;
        QVariant value;
        QString stored;
    };
    const QList<Case> cases = {{"text", QStringLiteral("s1"), "s1"},
                               {"number", qint64(4200), "4200"},
                               {"no value", QVariant(), ""},
                               {"list", QVariantList{1}, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFFamilyShareItem item;
        item.setShareID(c.value);
        item.setShareUID(c.value);
        item.setShareFID(c.value);
        EXPECT_EQ(item.shareID(), c.stored);
        // A new record has a null identifier, but after the setter has run it is non-null even for
        // "no value". Null therefore means never set, and empty means set to nothing.
        EXPECT_FALSE(item.shareID().isNull());
        EXPECT_EQ(item.shareUID(), c.stored);
        EXPECT_EQ(item.shareFID(), c.stored);
    }
}

// Covers three derived readings of a record, each computed from the plain fields set just before
// it is asked for.
TEST(FamilyShareItem, FolderRulesSizesAndJoinTimes)
{
    struct FolderCase {
        const char *name;
        QString fileName, fileType;
        qint64 fileCount;
        bool folder;
    };
    // Either sign is enough for a folder: a file count above zero, or the type "folder" in exactly
    // that case. So "a.zip" with 3 files is a folder despite its extension, while "Folder" with no
    // files is not.
    for (const FolderCase &c : QList<FolderCase>{{"name with extension and files", "a.zip", "", 3, true},
                                                 {"folder type, no files", "x", "folder", 0, true},
                                                 {"file type, no files", "x.txt", "file", 0, false},
                                                 {"Folder is not folder", "x", "Folder", 0, false}}) {
        SCOPED_TRACE(c.name);
        AFFamilyShareItem item;
        item.setFileName(c.fileName);
        item.setFileType(c.fileType);
        item.setFileCount(c.fileCount);
        EXPECT_EQ(item.isFolder(), c.folder);
    }
    struct SizeCase {
        qint64 bytes;
        QString text;
    };
    // Steps are of 1024, with two decimals from KB upwards and none for bytes; zero and negative
    // sizes give "--". The unit follows the unrounded size: 1048575 bytes is just under 1 MB, so
    // it stays in KB and rounds to "1024.00 KB". TB is the largest unit, so 2 << 50 bytes reads
    // "2048.00 TB".
    for (const SizeCase &c : QList<SizeCase>{{0, "--"},
                                             {-5, "--"},
                                             {512, "512 B"},
                                             {1023, "1023 B"},
                                             {1024, "1.00 KB"},
                                             {1536, "1.50 KB"},
                                             {1048575, "1024.00 KB"},
                                             {1048576, "1.00 MB"},
                                             {qint64(2) << 50, "2048.00 TB"}}) {
        SCOPED_TRACE(c.bytes);
        AFFamilyShareItem item;
        item.setTotalSize(c.bytes);
        EXPECT_EQ(item.formattedSize(), c.text);
    }
    AFFamilyShareItem item;
    // Zero and negative times both count as unknown.
    for (const double t : {0.0, -100.0}) {
        item.setJoinTime(t);
        EXPECT_EQ(item.formattedJoinTime(), QStringLiteral("--"));
    }
    item.setJoinTime(1700000000);
    // The expected text is made with the same local time conversion instead of a literal, so the
    // test passes in whatever time zone it runs.
    EXPECT_EQ(item.formattedJoinTime(), QDateTime::fromSecsSinceEpoch(1700000000).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// The share type matters only when the two identifiers cannot be compared.
TEST(FamilyShareItem, KnownSharerDecidesOthersShareAlone)
{
    struct Case {
        const char *name;
        std::optional<QVariant> signedInID; // nullopt: nobody signed in
        QString shareUID;
        qint64 shareType;
        bool others;
    };
    // With both identifiers known, equality decides: sharer 2002 against user 1001 is another's
    // share even though the type is 1. When either is missing, type 1 means one's own share and
    // type 0 another's. A numeric 1001 and a textual "1001" count as the same user.
    const QList<Case> cases = {
        {"same sharer, type says others", QVariant(qint64(1001)), "1001", 0, false},
        {"same sharer as text id", QVariant(QStringLiteral("1001")), "1001", 0, false},
        {"other sharer, type says mine", QVariant(qint64(1001)), "2002", 1, true},
        {"empty sharer, type 1", QVariant(qint64(1001)), "", 1, false},
        {"empty sharer, type 0", QVariant(qint64(1001)), "", 0, true},
        {"nobody signed in, type 1", std::nullopt, "2002", 1, false},
        {"nobody signed in, type 0", std::nullopt, "1001", 0, true},
        {"user without identifier", QVariant(), "2002", 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The optional has two layers: nullopt signs nobody in, while an optional holding an
        // invalid variant signs in a user who has no identifier. Both fall back to the share type.
        if (c.signedInID)
            signIn(*c.signedInID);
        else
            AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
        AFFamilyShareItem item;
        item.setShareUID(c.shareUID);
        item.setShareType(c.shareType);
        EXPECT_EQ(item.isOthersShare(), c.others);
    }
    // Leaves the shared data centre signed out, so the last row's user does not reach another
    // test.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
}

// Feeds single replies to a new list state and checks both the text shown in place of rows and the
// paging values left behind.
TEST(FamilyShareRules, ListRepliesSetLabelOffsetAndMore)
{
    struct Case {
        const char *name;
        // Absent when the transport failed, which differs from a body that arrived but cannot be
        // parsed.
        std::optional<QByteArray> body;
        bool transportError;
        std::optional<QString> label;
        qint64 rows, offset;
        bool hasMore;
    };
    // Twenty entries against an announced count of 25 leave five to fetch, so the row using this
    // page expects offset 20 and more to come.
    QJsonArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty.append(QJsonObject{{QStringLiteral("share_id"), QStringLiteral("s%1").arg(i)}});
    const QByteArray page25 = QJsonDocument(QJsonObject{{QStringLiteral("state"), true},
                                                        {QStringLiteral("data"), QJsonObject{{QStringLiteral("list"), twenty},
                                                                                             {QStringLiteral("count"), 25}}}})
                                  .toJson();
    // Failed replies expect offset 0 with more still to come, so the same page can be asked for
    // again; a good reply with no entries and no count above zero ends the list. The offset
    // follows the entries received, not the records kept: of the list 1, an object and "x" one
    // record remains, yet the offset is 3.
    const QList<Case> cases = {
        {"transport error", std::nullopt, true, QStringLiteral("加载失败，请重试"), 0, 0, true},
        {"not JSON", QByteArray("<html>"), false, QStringLiteral("数据解析失败"), 0, 0, true},
        {"state false with error", QByteArray(R"({"state": false, "error": "家庭不存在"})"), false, QStringLiteral("家庭不存在"), 0, 0, true},
        {"state false without error", QByteArray(R"({"state": false})"), false, QStringLiteral("加载失败"), 0, 0, true},
        {"empty", QByteArray(R"({"state": true, "data": {"list": [], "count": 0}})"), false, QStringLiteral("暂无共享内容"), 0, 0, false},
        {"no data", QByteArray(R"({"state": true})"), false, QStringLiteral("暂无共享内容"), 0, 0, false},
        {"count 25 with 20 entries", page25, false, std::nullopt, 20, 20, true},
        {"non-object entries skipped", QByteArray(R"({"state": true, "data": {"list": [1, {"share_id": "a"}, "x"], "count": 3}})"),
         false, std::nullopt, 1, 3, true},
        {"list of another shape", QByteArray(R"({"state": true, "data": {"list": {"a": 1}, "count": 2}})"), false,
         QStringLiteral("暂无共享内容"), 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each row, so the size and offset checked below come from this reply
        // alone.
        rules::ListState state;
        platform::OptionalError error;
        if (c.transportError)
            error = platform::Error{QStringLiteral("NSURLErrorDomain"), -1004, QStringLiteral("无法连接服务器"), {}};
        const rules::ListOutcome outcome = rules::applyListReply(state, c.body, error);
        // An absent label means there are rows to show; comparing optionals keeps that distinct
        // from a label with empty text.
        EXPECT_EQ(outcome.label, c.label);
        EXPECT_EQ(state.allItems.size(), c.rows);
        EXPECT_EQ(state.offset, c.offset);
        EXPECT_EQ(state.hasMore, c.hasMore);
    }
    // No user and a user without an identifier are refused with the same text; nullopt means that
    // loading may go ahead.
    EXPECT_EQ(rules::refusalBeforeLoading(nullptr), QStringLiteral("请先登录"));
    EXPECT_EQ(rules::refusalBeforeLoading(std::make_shared<AFUserInfo>()), QStringLiteral("请先登录"));
    auto user = std::make_shared<AFUserInfo>();
    user->setUserID(qint64(5));
    EXPECT_EQ(rules::refusalBeforeLoading(user), std::nullopt);
}

TEST(FamilyShareRules, TabsAndAddressesEscapeTheirValues)
{
    struct Case {
        qint64 tab;
        QString type;
    };
    // Tabs 0, 1 and 2 have their own types; an index outside that range, such as 3 or -1, falls
    // back to "all" instead of failing.
    for (const Case &c : QList<Case>{{0, "all"}, {1, "others"}, {2, "mine"}, {3, "all"}, {-1, "all"}}) {
        SCOPED_TRACE(c.tab);
        // The address is parsed again and its values looked up by name, so the order of the
        // parameters does not matter here.
        const QUrlQuery query(QUrl(rules::listAddress(40, 20, c.tab)).query());
        EXPECT_EQ(query.queryItemValue(QStringLiteral("type")), c.type);
        EXPECT_EQ(query.queryItemValue(QStringLiteral("offset")), QStringLiteral("40"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QStringLiteral("20"));
    }
    const QString folder = rules::folderListAddress(QStringLiteral("a&b=c"), QStringLiteral("1+2"), 30, 30);
    // The raw text is compared because parsing would hide the escaping. Left as it is, the & in
    // "a&b=c" would end share_id after "a", and many servers read a bare + as a space; hence %26,
    // %3D and %2B.
    EXPECT_TRUE(folder.contains(QStringLiteral("share_id=a%26b%3Dc&cid=1%2B2&offset=30&limit=30"))) << folder.toStdString();
    AFFamilyShareItem item;
    // With neither a share nor a file identifier there is nothing to ask about, so no address is
    // made.
    EXPECT_EQ(rules::detailsAddress(item), std::nullopt);
    item.setShareFID(QStringLiteral("f 1"));
    EXPECT_TRUE(rules::detailsAddress(item)->endsWith(QStringLiteral("/usershare/shareinfo?file_id=f%201")));
    // The file identifier set above stays in place, so the next check shows that the share
    // identifier takes precedence. endsWith also proves that file_id is gone, since share_id now
    // follows the question mark directly.
    item.setShareID(QStringLiteral("s&1"));
    EXPECT_TRUE(rules::detailsAddress(item)->endsWith(QStringLiteral("/usershare/shareinfo?share_id=s%261")));
}

// Pairs names with the action expected for them, then checks the values passed on for a media
// file.
TEST(FamilyShareRules, FilesOpenByLowerCaseExtension)
{
    struct Case {
        QString name;
        rules::FileAction action;
    };
    using A = rules::FileAction;
    // The extension is compared without regard to case, so "movie.MKV" counts as mkv. A name needs
    // a dot before the extension, so "mp4" alone shows details, and a dot in a directory part does
    // not count: "dir.mp3/readme" has no extension of its own.
    for (const Case &c : QList<Case>{{"movie.MKV", A::WatchDetail},
                                     {"clip.webm", A::WatchDetail},
                                     {"song.opus", A::ListenDetail},
                                     {"Track.FLAC", A::ListenDetail},
                                     {"pic.webp", A::PreviewImage},
                                     {"scan.TIFF", A::PreviewImage},
                                     {"notes.txt", A::ShowDetail},
                                     {"README", A::ShowDetail},
                                     {"mp4", A::ShowDetail},
                                     {"dir.mp3/readme", A::ShowDetail}}) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(rules::actionForFileName(c.name), c.action);
    }
    AFFamilyShareItem item;
    item.setFileName(QStringLiteral("song.opus"));
    item.setShareFID(QStringLiteral("77"));
    item.setShareID(QStringLiteral("fs1"));
    item.setTotalSize(4096);
    const QVariantMap info = rules::mediaDetailInfo(item);
    EXPECT_EQ(info.value(QStringLiteral("fileName")).toString(), QStringLiteral("song.opus"));
    EXPECT_EQ(info.value(QStringLiteral("fileID")).toString(), QStringLiteral("77"));
    // One field of the record feeds two keys: both "fileID" and "shareFID" carry the 77 set as
    // shareFID.
    EXPECT_EQ(info.value(QStringLiteral("shareFID")).toString(), QStringLiteral("77"));
    EXPECT_EQ(info.value(QStringLiteral("shareID")).toString(), QStringLiteral("fs1"));
    EXPECT_EQ(info.value(QStringLiteral("fileSize")).toLongLong(), 4096);
    // A missing key would read as a null text, so this requires "pickCode" to be present even
    // though the record supplies no value for it.
    EXPECT_FALSE(info.value(QStringLiteral("pickCode")).toString().isNull());
}

TEST(FamilyShareRules, DetailsRepliesDecideWhatOpens)
{
    // User 1001 is what makes `own` the user's own share and the other two records someone else's;
    // the share types are left at their default, which would otherwise mark all three as
    // another's.
    signIn(qint64(1001));
    auto own = std::make_shared<AFFamilyShareItem>();
    own->setShareUID(QStringLiteral("1001"));
    own->setShareID(QStringLiteral("fs1"));
    auto others = std::make_shared<AFFamilyShareItem>();
    others->setShareUID(QStringLiteral("2002"));
    others->setShareID(QStringLiteral("fs2"));
    others->setShareFID(QStringLiteral("500"));
    // Has a share identifier but no folder identifier, which leaves the folder to the default when
    // the reply names none.
    auto othersNoFolder = std::make_shared<AFFamilyShareItem>();
    othersNoFolder->setShareUID(QStringLiteral("2002"));
    othersNoFolder->setShareID(QStringLiteral("fs3"));
    using Next = rules::DetailsOutcome::Next;
    // A row fills only the columns its outcome uses; the loop compares the alert text and the
    // identifiers solely for the outcomes that carry them.
    struct Case {
        const char *name;
        AFFamilyShareItemPtr item;
        std::optional<QByteArray> body;
        bool transportError;
        Next next;
        QString alertMessage, shareID, shareFID;
    };
    // A body that is not JSON opens nothing and shows nothing, while a refusal always shows an
    // alert, with the service's text if there is one. Data that is absent or an array counts as no
    // details, but an empty object is accepted. For another's share each identifier comes from the
    // reply first, then from the record (fs2 and 500), and the folder finally defaults to "0".
    const QList<Case> cases = {
        {"transport error", own, std::nullopt, true, Next::ShowAlert, "无法获取共享详情", "", ""},
        {"not JSON", own, QByteArray("oops"), false, Next::Silent, "", "", ""},
        {"refused with error", own, QByteArray(R"({"state": false, "error": "共享不存在"})"), false, Next::ShowAlert, "共享不存在", "", ""},
        {"refused without error", own, QByteArray(R"({"state": false})"), false, Next::ShowAlert, "打开失败", "", ""},
        {"no data", own, QByteArray(R"({"state": true})"), false, Next::ShowAlert, "未获取到共享详情", "", ""},
        {"data not an object", others, QByteArray(R"({"state": true, "data": [1]})"), false, Next::ShowAlert, "未获取到共享详情", "", ""},
        {"own folder", own, QByteArray(R"({"state": true, "data": {"share_id": "fs1"}})"), false, Next::OpenOwnFolder, "", "", ""},
        {"others, numbers become text", others, QByteArray(R"({"state": true, "data": {"share_id": 88, "share_fid": 901}})"), false,
         Next::ListOthersFolder, "", "88", "901"},
        {"others, record's values when absent", others, QByteArray(R"({"state": true, "data": {}})"), false,
         Next::ListOthersFolder, "", "fs2", "500"},
        {"others, no folder known", othersNoFolder, QByteArray(R"({"state": true, "data": {}})"), false,
         Next::ListOthersFolder, "", "fs3", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::OptionalError error;
        if (c.transportError)
            error = platform::Error{QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("请求超时"), {}};
        const rules::DetailsOutcome outcome = rules::detailsReply(*c.item, c.body, error);
        EXPECT_EQ(outcome.next, c.next);
        // The title is the same for each alert, so only the message varies by row. It can repeat
        // the title, as it does for a refusal without an error text.
        if (c.next == Next::ShowAlert) {
            EXPECT_EQ(outcome.alert.title, QStringLiteral("打开失败"));
            EXPECT_EQ(outcome.alert.message, c.alertMessage);
        }
        if (c.next == Next::ListOthersFolder) {
            EXPECT_EQ(outcome.shareID, c.shareID);
            EXPECT_EQ(outcome.shareFID, c.shareFID);
        }
    }
    // Undoes the sign-in at the top of this test, since the data centre is shared by the whole
    // process.
    AFDataCenter::sharedDataCenter()->setCurrentUser(nullptr);
}

// A folder reply becomes either a dictionary for the page or an alert, or neither when the body
// was not JSON.
TEST(FamilyShareRules, FolderDictionaryWithAndWithoutTopLevelValues)
{
    using Kind = AFShareFolderListing::Result::Kind;
    // The three expected values are variants, because the rows mix integers and text; they are
    // converted to the compared type in the checks.
    struct Case {
        const char *name;
        QByteArray firstReply;
        qsizetype listSize;
        QVariant count, aid, cid;
    };
    // A missing count is expected as 0 and is not derived from the 3 entries; a missing aid gives
    // 1 and a missing cid "0". In the second row the stray 4 is dropped, leaving 2 entries, while
    // the count stays at the 3 the service announced.
    const QList<Case> cases = {
        {"no count, aid or cid", R"({"state": true, "data": [{"n": "a"}, {"n": "b"}, {"n": "c"}]})", 3, qint64(0), qint64(1), QStringLiteral("0")},
        {"all three", R"({"state": true, "count": 3, "aid": 7, "cid": "55", "data": [{"n": "a"}, 4, {"n": "c"}]})", 2, 3, 7, QStringLiteral("55")},
        {"data of another kind", R"({"state": true, "count": 3, "data": "x"})", 0, 3, qint64(1), QStringLiteral("0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AFShareFolderListing::Result result;
        result.kind = Kind::Listed;
        result.firstReply = QJsonDocument::fromJson(c.firstReply).object();
        // Data that is not a list, such as "x", must still end as an empty list in the content;
        // when nothing is returned here, `entries` stays as it was created.
        if (const auto entries = AFShareFolderListing::entriesOf(result.firstReply))
            result.entries = *entries;
        const rules::FolderOutcome outcome = rules::folderReply(result, QStringLiteral("fs9"));
        // Stops the test on failure, because the content is dereferenced just below.
        ASSERT_TRUE(outcome.content.has_value());
        EXPECT_FALSE(outcome.alert.has_value());
        const QVariantMap &content = *outcome.content;
        EXPECT_EQ(content.value(QStringLiteral("list")).toList().size(), c.listSize);
        EXPECT_EQ(content.value(QStringLiteral("count")).toLongLong(), c.count.toLongLong());
        EXPECT_EQ(content.value(QStringLiteral("aid")).toLongLong(), c.aid.toLongLong());
        EXPECT_EQ(content.value(QStringLiteral("cid")).toString(), c.cid.toString());
        // The identifier passed to folderReply is added to the content; none of these replies
        // contains it.
        EXPECT_EQ(content.value(QStringLiteral("shareID")).toString(), QStringLiteral("fs9"));
    }
    // A data object is copied as it is, with the identifier asked for added.
    AFShareFolderListing::Result result;
    // The kind is not set here, yet content is expected, so a result's default kind must be one
    // that folderReply accepts as a listing.
    result.firstReply = QJsonDocument::fromJson(R"({"state": true, "data": {"folder": "x", "total": 2}})").object();
    const rules::FolderOutcome copied = rules::folderReply(result, QStringLiteral("fs1"));
    ASSERT_TRUE(copied.content.has_value());
    // The map keeps its keys sorted, so the expected order is alphabetical and not that of the
    // reply. Comparing all keys also shows that no list, count, aid or cid is added when data is
    // an object.
    EXPECT_EQ(copied.content->keys(), (QStringList{"folder", "shareID", "total"}));

    struct Failure {
        const char *name;
        Kind kind;
        QJsonObject refusal;
        bool alert;
        QString message;
    };
    // The alert flag and message are separate columns because the "not JSON" row expects neither
    // content nor alert. A refusal passes on the service's error text and falls back to a fixed
    // message when the refusal is empty.
    for (const Failure &f : QList<Failure>{{"transport", Kind::TransportError, {}, true, "无法获取共享文件夹内容"},
                                           {"not JSON", Kind::NotJSON, {}, false, ""},
                                           {"refused", Kind::Refused, QJsonObject{{"error", "目录不存在"}}, true, "目录不存在"},
                                           {"refused silently", Kind::Refused, {}, true, "打开失败"}}) {
        SCOPED_TRACE(f.name);
        AFShareFolderListing::Result failed;
        failed.kind = f.kind;
        failed.refusal = f.refusal;
        const rules::FolderOutcome outcome = rules::folderReply(failed, QStringLiteral("fs1"));
        EXPECT_FALSE(outcome.content.has_value());
        EXPECT_EQ(outcome.alert.has_value(), f.alert);
        // The row without an alert has no message to compare.
        if (outcome.alert) {
            EXPECT_EQ(outcome.alert->message, f.message);
        }
    }
}

// Checks the paging decision on its own, from plain numbers and without any request.
TEST(ShareFolderListing, PagingStopsAtShortEmptyRepeatedTotalOrCeiling)
{
    struct Case {
        const char *name;
        qint64 pageLength, limit;
        bool repeated;
        qint64 received;
        // nullopt when the service announced no total; a full page is then the only sign that more
        // may follow.
        std::optional<qint64> total;
        bool more;
    };
    // More is wanted only if no stop condition holds. 30 of 45 received after a full page goes on,
    // but 15 entries for a limit of 30 stops. An empty or repeated page stops even at 30 of 100,
    // otherwise a service that kept answering the same way would be asked again and again.
    // Receiving 10000 stops although 20000 are announced.
    const QList<Case> cases = {
        {"full page, more announced", 30, 30, false, 30, 45, true},
        {"full page, no total", 30, 30, false, 60, std::nullopt, true},
        {"short page", 15, 30, false, 45, std::nullopt, false},
        {"empty page", 0, 30, false, 30, 100, false},
        {"repeated page", 30, 30, true, 30, 100, false},
        {"total reached", 30, 30, false, 60, 60, false},
        {"ceiling reached", 30, 30, false, 10000, 20000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the ceiling on received entries, the same 10000 for each row.
        EXPECT_EQ(AFShareFolderListing::wantsNextPage(c.pageLength, c.limit, c.repeated, c.received, c.total, 10000), c.more);
    }
}

} // namespace
