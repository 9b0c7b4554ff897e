// The file menus as plain data (items, tags, icons, shortcuts, the opening rules) and the family
// share's requests and replies, tested without a window.
#include "fileactions/core/AFFamilyShare.h"
#include "fileactions/core/AFFileMenuModel.h"
#include "files/AFFileStateManager.h"
#include "model/AFFileNode.h"
#include "model/AFServiceHosts.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using AFFileMenuModel::Command;
using AFFileMenuModel::Item;

// Flattens a menu to one string per item so a single list comparison pins both the order and the
// places of the separators, which appear as "-".
QStringList titlesOf(const QList<Item> &items)
{
    QStringList out;
    for (const Item &item : items)
        out << (item.separator ? QStringLiteral("-") : item.title);
    return out;
}

// Builds a folder from a listing-shaped entry: its own id goes under cid and its parent under pid,
// while fileNode puts the id under fid and the parent under cid. Swapping these keys would give
// the node another identity.
AFFileNodePtr folderNode(const QString &id, const QString &name, int fvs)
{
    QJsonObject entry{{"cid", id}, {"pid", "0"}, {"n", name}, {"fc", "0"}};
    // The key is left out for 0, so the plain folder carries no fvs at all. Only the folder built
    // with 1 is expected to offer the cancel-share item.
    if (fvs)
        entry.insert("fvs", fvs);
    return AFFileNode::fileNodeWithDictionary(entry);
}

// The star travels as a number under m, 1 or 0, and that is what the star title test later depends
// on once these nodes are cached.
AFFileNodePtr fileNode(const QString &id, const QString &name, bool starred = false)
{
    return AFFileNode::fileNodeWithDictionary(
        QJsonObject{{"fid", id}, {"cid", "0"}, {"n", name}, {"fc", "1"}, {"s", 10}, {"m", starred ? 1 : 0}});
}

// Wraps a node the way a table row carries it. The hidden flag sits beside the node in the map,
// not inside it, so one node can be used as a hidden and as a visible row.
QVariant rowOf(const AFFileNodePtr &node, bool hidden = false)
{
    return QVariantMap{{QStringLiteral("fileNode"), QVariant::fromValue(node)}, {QStringLiteral("isHidden"), hidden}};
}

} // namespace

TEST(FileMenuModel, TheContextMenuHasItsTwentyEightItemsWithTagsIconsAndShortcuts)
{
    // One line of the expected menu. For a separator only the title "-" counts; the other fields
    // are fillers that the loop never compares.
    struct Row {
        const char *title; // "-" for a separator
        const char *selector;
        const char *icon;
        const char *shortcut;
        int tag;
        // The paste item alone starts hidden in this table; the share items are listed as visible
        // here, and AFFileMenuModel::opening says whether they are shown for a given selection.
        bool hidden;
    };
    // Compared by position, so an item that is added, removed or moved in the model must be
    // changed at the same place here.
    const Row expected[] = {
        {"打开", "tableViewDoubleClick:", "open_file", "Ctrl+O", 0, false},
        {"-", "", "", "", 0, false},
        {"置顶", "toggleFileTop:", "upload", "", 0, false},
        {"星标", "toggleStar:", "star", "", 0, false},
        {"下载", "downloadFiles:", "download", "", 0, false},
        {"移动到", "moveToAction:", "move", "", 0, false},
        {"剪切", "cutSelectedFiles", "move", "Ctrl+X", 1001, false},
        {"标签", "showLabelManager:", "tag", "", 0, false},
        {"重命名", "renameFile:", "rename", "", 0, false},
        {"备注", "showFileRemarks:", "edit", "", 0, false},
        {"删除", "deleteFiles:", "delete", "Ctrl+Backspace", 0, false},
        {"-", "", "", "", 0, false},
        {"分享", "shareFiles:", "share", "", 0, false},
        {"设置共享", "setFolderShare:", "family_share", "", 3001, false},
        {"取消共享", "cancelFolderShare:", "family_share_cancel", "", 3002, false},
        {"复制", "copySelectedFiles", "copy", "Ctrl+C", 0, false},
        {"粘贴", "pasteFilesToCurrentDirectory", "copy", "Ctrl+V", 1002, true},
        {"复制到", "copyToAction:", "copy", "", 0, false},
        {"-", "", "", "", 0, false},
        {"加密隐藏", "encryptHideFiles:", "lock_open", "", 2001, false},
        {"显示时长", "notImplementedFeature:", "video", "", 0, false},
        {"评分", "ratingMenuItemClicked:", "star", "", 0, false},
        {"修改封面", "notImplementedFeature:", "photo", "", 0, false},
        {"一键排重", "notImplementedFeature:", "paichong", "", 0, false},
        {"设为快捷入口", "notImplementedFeature:", "star", "", 0, false},
        {"导出目录树", "notImplementedFeature:", "list", "", 0, false},
        {"-", "", "", "", 0, false},
        {"显示属性", "toggleDetailPanel:", "info", "Ctrl+I", 0, false},
    };
    const QList<Item> items = AFFileMenuModel::contextMenuItems();
    // This has to stop the test on a mismatch, because the loop runs over the model's items and
    // indexes expected with the same number; a longer menu would read past the array.
    ASSERT_EQ(items.size(), int(std::size(expected)));
    for (int i = 0; i < items.size(); ++i) {
        const Row &row = expected[i];
        const Item &item = items.at(i);
        // The number is one-based and goes with the title because separators all read "-" and
        // could not be told apart in a failure message.
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(i + 1).arg(QString::fromUtf8(row.title)).toStdString());
        EXPECT_EQ(item.separator, qstrcmp(row.title, "-") == 0);
        // Separators have no title, command or icon to check, and the None check at the end of the
        // loop would not make sense for them.
        if (item.separator)
            continue;
        EXPECT_EQ(item.title, QString::fromUtf8(row.title));
        // Selectors, icons and shortcuts are plain ASCII, so Latin-1 is enough; the Chinese titles
        // need the UTF-8 conversion.
        EXPECT_EQ(item.selector, QString::fromLatin1(row.selector));
        // The selector is stored on the item and can also be derived from its command, and the two
        // must agree. The selector alone does not identify an item, since several titles share
        // notImplementedFeature:.
        EXPECT_EQ(AFFileMenuModel::selectorOf(item.command), item.selector);
        EXPECT_EQ(item.icon, QString::fromLatin1(row.icon));
        EXPECT_EQ(item.shortcut, QString::fromLatin1(row.shortcut));
        EXPECT_EQ(item.tag, row.tag);
        EXPECT_EQ(item.hidden, row.hidden);
        EXPECT_NE(item.command, Command::None) << "every context item can be chosen";
    }
}

TEST(FileMenuModel, TheFileMenuFollowsThePageTheClipboardAndHiddenMode)
{
    // One state of the page and clipboard with what the menu must show for it: whether paste is
    // visible, and which of the two hide actions stands in the hide slot.
    struct Case {
        const char *name;
        // Filled by position: file list shown, clipboard holds items, hidden mode on, a hidden row
        // selected. Reordering the fields of FileMenuInput would silently change the meaning of
        // the cases.
        AFFileMenuModel::FileMenuInput input;
        bool pasteShown;
        const char *hideTitle;
        Command hideCommand;
    };
    // Unhide needs both of the last two flags. Hidden mode without a hidden row, or a hidden row
    // without hidden mode, keeps the encrypt action, and the clipboard flag affects paste only.
    const Case cases[] = {
        {"clipboard empty", {true, false, false, false}, false, "加密隐藏", Command::EncryptHideFiles},
        {"copied or cut items held", {true, true, false, false}, true, "加密隐藏", Command::EncryptHideFiles},
        {"hidden mode off, hidden row", {true, false, false, true}, false, "加密隐藏", Command::EncryptHideFiles},
        {"hidden mode on, hidden row", {true, false, true, true}, false, "取消隐藏", Command::UnhideFiles},
        {"hidden mode on, nothing hidden", {true, true, true, false}, true, "加密隐藏", Command::EncryptHideFiles},
    };
    // The context menu's order without its two folder share items, 28 - 2 = 26 entries. HIDE marks
    // the slot at index 17, whose title depends on the case.
    const QStringList titles{"打开", "-", "置顶", "星标", "下载", "移动到", "剪切", "标签", "重命名", "备注", "删除", "-", "分享",
                             "复制", "粘贴", "复制到", "-", "HIDE", "显示时长", "评分", "修改封面", "一键排重", "设为快捷入口",
                             "导出目录树", "-", "显示属性"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Item> items = AFFileMenuModel::fileMenuItems(c.input);
        // A copy for each case, because the replacement below would otherwise use up the HIDE
        // marker in the first round and leave indexOf nothing to find in the second.
        QStringList want = titles;
        want.replace(want.indexOf("HIDE"), QString::fromUtf8(c.hideTitle));
        // The numeric positions used further down (0, 2, 6, 7, 10, 14, 17, 25) rest on this order,
        // so a change to the titles means going through those numbers too.
        EXPECT_EQ(titlesOf(items), want);
        for (const Item &item : items) {
            // Unlike the context menu, this menu carries no icons, even for the items both menus
            // share.
            EXPECT_TRUE(item.icon.isEmpty()) << item.title.toStdString();
            // Sharing and unsharing a folder are offered in the context menu only, so neither tag
            // may turn up here.
            EXPECT_NE(item.tag, AFFileMenuModel::kSetFolderShareTag);
            EXPECT_NE(item.tag, AFFileMenuModel::kCancelFolderShareTag);
            if (!item.separator) {
                EXPECT_NE(item.command, Command::None) << item.title.toStdString();
            }
        }
        // Paste is found by its tag as well as its position. It stays in the list when it cannot
        // be used and is only flagged hidden, which is why the titles and positions are the same
        // in all five cases.
        EXPECT_EQ(items.at(14).tag, AFFileMenuState::kFileMenuPasteTag);
        EXPECT_EQ(items.at(14).command, Command::PasteFiles) << "moves cut items, else copies";
        EXPECT_EQ(items.at(14).hidden, !c.pasteShown);
        EXPECT_EQ(items.at(6).tag, AFFileMenuState::kFileMenuCutTag);
        // Title and command must change together; a slot that reads unhide but still carries the
        // encrypt command would do the opposite of what it says.
        EXPECT_EQ(items.at(17).command, c.hideCommand);
        // Pin and labels run the context menu's own actions.
        EXPECT_EQ(items.at(2).command, Command::ToggleFileTop);
        EXPECT_EQ(items.at(7).command, Command::ShowLabelManager);
        EXPECT_EQ(items.at(0).shortcut, QStringLiteral("Ctrl+O"));
        EXPECT_EQ(items.at(10).shortcut, QStringLiteral("Ctrl+Backspace"));
        EXPECT_EQ(items.at(25).shortcut, QStringLiteral("Ctrl+I"));
    }
    // Another page than the file list: one disabled hint only.
    AFFileMenuModel::FileMenuInput away;
    // The clipboard is filled on purpose: a page without the file list must win over it, so no
    // paste item appears beside the hint.
    away.fileListShown = false;
    away.clipboardHoldsItems = true;
    const QList<Item> hint = AFFileMenuModel::fileMenuItems(away);
    // Stops here if the list is empty, since first() needs at least one element.
    ASSERT_EQ(hint.size(), 1);
    EXPECT_EQ(hint.first().title, QStringLiteral("请切换到文件列表"));
    // None marks the hint as text without an action; every real item in both menus has another
    // command.
    EXPECT_EQ(hint.first().command, Command::None);
}

TEST(FileMenuModel, OpeningRulesFollowFoldersSharesHiddenModeAndStars)
{
    const auto states = std::make_shared<AFFileStateManager>(); // a cache of its own: a and b starred
    const AFFileNodePtr a = fileNode("11", "a.txt", true);
    const AFFileNodePtr b = fileNode("12", "b.txt", true);
    const AFFileNodePtr c = fileNode("13", "c.txt", false);
    const AFFileNodePtr folder = folderNode("21", "资料", 0);
    const AFFileNodePtr shared = folderNode("22", "家庭", 1);
    // The star title is looked up by id in this cache, not read from the rows, so the nodes must
    // be cached before any case runs.
    states->cacheFileStates({a, b, c, folder, shared});
    // The model gets the star lookup as a function from ids to a title and so needs no state
    // manager of its own. The lambda holds the shared pointer by value, which keeps the cache
    // alive as long as the function.
    const auto starTitle = [states](const QStringList &ids) { return states->getStarMenuTitle(ids); };

    // A selection and the hidden mode, followed by all that is decided when the menu opens: the
    // two share items, the hide item and the star title.
    struct Case {
        const char *name;
        QVariantList rows;
        bool hiddenMode;
        bool showSet;
        bool showCancel;
        const char *hideTitle;
        Command hideCommand;
        const char *hideIcon;
        const char *star;
    };
    // One matching row is enough for the share and hide rules: a file with a folder still offers
    // sharing, and one hidden row out of two gives unhide. Stars work the other way, so a and c
    // together still read as star, and only a and b, both starred, give unstar. A shared folder
    // offers both share items.
    const Case cases[] = {
        {"nothing selected", {}, true, false, false, "加密隐藏", Command::EncryptHideFiles, "lock_open", "星标"},
        {"files only", {rowOf(a), rowOf(c)}, false, false, false, "加密隐藏", Command::EncryptHideFiles, "lock_open", "星标"},
        {"a folder", {rowOf(c), rowOf(folder)}, false, true, false, "加密隐藏", Command::EncryptHideFiles, "lock_open", "星标"},
        {"a shared folder", {rowOf(shared)}, false, true, true, "加密隐藏", Command::EncryptHideFiles, "lock_open", "星标"},
        {"hidden mode off, hidden rows", {rowOf(a, true)}, false, false, false, "加密隐藏", Command::EncryptHideFiles, "lock_open", "取消星标"},
        {"hidden mode on, a hidden row", {rowOf(c), rowOf(a, true)}, true, false, false, "取消隐藏", Command::UnhideFiles, "lock_close", "星标"},
        {"all starred", {rowOf(a), rowOf(b)}, false, false, false, "加密隐藏", Command::EncryptHideFiles, "lock_open", "取消星标"},
        {"mixed stars", {rowOf(a), rowOf(b), rowOf(c)}, false, false, false, "加密隐藏", Command::EncryptHideFiles, "lock_open", "星标"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Opening takes two steps: the rows are first reduced to a summary, then the rules are
        // applied to that summary with the hidden mode and the star lookup passed in separately.
        const AFFileMenuModel::SelectionSummary summary = AFFileMenuModel::summarize(k.rows);
        EXPECT_EQ(summary.rows, k.rows.size());
        const AFFileMenuModel::Opening o = AFFileMenuModel::opening(summary, k.hiddenMode, starTitle);
        EXPECT_EQ(o.showSetFolderShare, k.showSet);
        EXPECT_EQ(o.showCancelFolderShare, k.showCancel);
        EXPECT_EQ(o.hide.title, QString::fromUtf8(k.hideTitle));
        EXPECT_EQ(o.hide.command, k.hideCommand);
        // Title, command, selector and icon of the hide item switch as one set, while its tag
        // stays the same so the item can still be found after the switch.
        EXPECT_EQ(o.hide.selector, AFFileMenuModel::selectorOf(k.hideCommand));
        EXPECT_EQ(o.hide.icon, QString::fromLatin1(k.hideIcon));
        EXPECT_EQ(o.hide.tag, AFFileMenuModel::kHideItemTag);
        EXPECT_EQ(o.starTitle, QString::fromUtf8(k.star));
    }
}

// ---- family share ------------------------------------------------------------------------------

namespace {

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The third argument is the text that reaches the user, so the expected messages below contain it,
// with or without a prefix depending on the request.
platform::OptionalError transportError()
{
    return platform::Error(QStringLiteral("NSURLErrorDomain"), -1004, QStringLiteral("无法连接服务器"));
}

// The pairs of a strictly escaped form body, decoded.
QList<QPair<QString, QString>> pairsOf(const QByteArray &body)
{
    // A list and not a map, so the order of the pairs and any repeated key stay visible to the
    // tests.
    QList<QPair<QString, QString>> out;
    // The split comes before decoding, so an escaped ampersand stays inside its value:
    // file_id=9%261 is one pair that decodes to "9&1". Each pair is expected to hold an equals
    // sign.
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // fromPercentEncoding leaves a plus sign as it is, so a body that wrote a space as "+"
        // would not come back as the original value.
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1)))});
    }
    return out;
}

} // namespace

TEST(FamilyShare, ShareRepliesDecideTheNextStep)
{
    using Next = AFFamilyShare::ShareOutcome::Next;
    struct Case {
        const char *name;
        // Empty stands for a request that got no answer at all, which differs from an answer that
        // cannot be parsed.
        std::optional<QByteArray> body;
        bool transport;
        // Says whether the request already carried the safe password. It changes two outcomes: the
        // message for an unreadable reply, and whether errno 99 may ask for the password.
        bool withSafeKey;
        Next next;
        const char *shareID;
        const char *message;
    };
    // errno counts as 99 both as text and as a number. It leads to the password prompt only when
    // no key was sent; with a key the server's error is shown, so a wrong password cannot start an
    // endless round of prompts. A numeric share_id such as 7788 is handed on as text.
    const Case cases[] = {
        {"transport error", std::nullopt, true, false, Next::ShowError, "", "设置共享失败: 无法连接服务器"},
        {"not JSON", QByteArray("<html>"), false, false, Next::ShowError, "", "解析响应失败"},
        {"not JSON, with the key", QByteArray("oops"), false, true, Next::ShowError, "", "设置共享失败"},
        {"state true with share_id", json({{"state", true}, {"data", QJsonObject{{"share_id", 7788}}}}), false, false, Next::FetchInviteLink, "7788", ""},
        {"state true with share_id, with the key", json({{"state", true}, {"data", QJsonObject{{"share_id", "s1"}}}}), false, true, Next::FetchInviteLink, "s1", ""},
        {"state true without share_id", json({{"state", true}, {"data", QJsonObject{}}}), false, false, Next::ShowError, "", "获取分享ID失败"},
        {"errno \"99\"", json({{"state", false}, {"errno", "99"}}), false, false, Next::AskSafePassword, "", ""},
        {"errno 99 as a number", json({{"state", false}, {"errno", 99}}), false, false, Next::AskSafePassword, "", ""},
        {"errno 99 with the key: no second prompt", json({{"state", false}, {"errno", "99"}, {"error", "安全密钥错误"}}), false, true, Next::ShowError, "", "安全密钥错误"},
        {"other refusal with its error", json({{"state", false}, {"errno", 20010}, {"error", "只能共享文件夹"}}), false, false, Next::ShowError, "", "只能共享文件夹"},
        {"other refusal without error", json({{"state", false}, {"errno", 1}}), false, false, Next::ShowError, "", "设置共享失败"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = AFFamilyShare::shareReply(c.body, c.transport ? transportError() : std::nullopt, c.withSafeKey);
        EXPECT_EQ(outcome.next, c.next);
        // The id is set only when the invitation link is to be fetched next, and every other
        // outcome must leave it empty.
        EXPECT_EQ(outcome.shareID, QString::fromUtf8(c.shareID));
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message));
    }
}

TEST(FamilyShare, EndRepliesSucceedOnlyWithStateTrueAndErrnoZero)
{
    using Next = AFFamilyShare::EndOutcome::Next;
    struct Case {
        const char *name;
        std::optional<QByteArray> body;
        bool transport;
        Next next;
        const char *message;
    };
    // A missing errno counts as zero, but a non-zero one turns even state true into a failure, as
    // number or as text. An absent or empty error falls back to a fixed message. An unreadable
    // reply gives Nothing and no message, where the share request would show an error.
    const Case cases[] = {
        {"state true, errno 0", json({{"state", true}, {"errno", 0}}), false, Next::Ended, ""},
        {"state true, errno absent", json({{"state", true}}), false, Next::Ended, ""},
        {"state true, errno 5 with error", json({{"state", true}, {"errno", 5}, {"error", "共享状态异常"}}), false, Next::ShowFailure, "共享状态异常"},
        {"state true, errno \"5\" without error", json({{"state", true}, {"errno", "5"}}), false, Next::ShowFailure, "未知错误"},
        {"state false", json({{"state", false}, {"errno", 20021}, {"error", "文件夹未共享"}}), false, Next::ShowFailure, "文件夹未共享"},
        {"state false, empty error", json({{"state", false}, {"error", ""}}), false, Next::ShowFailure, "未知错误"},
        {"not JSON", QByteArray("not json"), false, Next::Nothing, ""},
        {"transport error", std::nullopt, true, Next::ShowFailure, "无法连接服务器"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = AFFamilyShare::endReply(c.body, c.transport ? transportError() : std::nullopt);
        EXPECT_EQ(outcome.next, c.next);
        EXPECT_EQ(outcome.message, QString::fromUtf8(c.message));
    }
}

TEST(FamilyShare, LookupAndInvitationRepliesAndTheLinkText)
{
    // The numeric id 42 comes back as text, and share_uid in the same object is not mixed up with
    // it. The empty second argument means no transport error.
    EXPECT_EQ(AFFamilyShare::lookupReply(json({{"state", true}, {"data", QJsonObject{{"share_id", 42}, {"share_uid", 1001}}}}), {}),
              std::optional<QString>(QStringLiteral("42")));
    // Three ways to have no share: a refusal even though it holds an id, a success without data,
    // and text that is not JSON. None of them yields a message, only an empty result.
    for (const std::optional<QByteArray> &body : {std::optional<QByteArray>(json({{"state", false}, {"data", QJsonObject{{"share_id", 1}}}})),
                                                  std::optional<QByteArray>(json({{"state", true}})),
                                                  std::optional<QByteArray>(QByteArray("<"))})
        EXPECT_FALSE(AFFamilyShare::lookupReply(body, {}).has_value()) << body->toStdString();
    EXPECT_FALSE(AFFamilyShare::lookupReply(std::nullopt, transportError()).has_value());

    const auto invite = AFFamilyShare::inviteReply(
        json({{"state", true}, {"data", QJsonObject{{"invite_url", "https://v.example/j?c=ab%2F"}, {"invite_code", "ab12"}}}}), {});
    EXPECT_TRUE(invite.ok);
    // The address must keep its %2F; decoding it here would change the link the user passes on.
    EXPECT_EQ(invite.inviteURL, QStringLiteral("https://v.example/j?c=ab%2F"));
    EXPECT_EQ(invite.inviteCode, QStringLiteral("ab12"));
    struct Failure {
        std::optional<QByteArray> body;
        bool transport;
        const char *message;
    };
    // Only a transport error adds its reason after the prefix. The last case shows that a code
    // without an address is not enough to count as an invitation.
    const Failure failures[] = {
        {std::nullopt, true, "获取分享链接失败: 无法连接服务器"},
        {QByteArray("x"), false, "获取分享链接失败"},
        {json({{"state", false}}), false, "获取分享链接失败"},
        {json({{"state", true}, {"data", QJsonObject{{"invite_code", "c"}}}}), false, "获取分享链接失败"},
    };
    for (const Failure &f : failures) {
        const auto outcome = AFFamilyShare::inviteReply(f.body, f.transport ? transportError() : std::nullopt);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.message, QString::fromUtf8(f.message));
    }
    // An address holding "%2" is taken as it stands.
    EXPECT_EQ(AFFamilyShare::linkText(QStringLiteral("https://v.example/j?c=a%2Fb"), QStringLiteral("1001")),
              QStringLiteral("https://v.example/j?c=a%2Fb#1001邀请你加入共享文件夹"));
    // The text is the address, a hash sign, the second argument and a fixed phrase. An empty
    // second argument still leaves the hash sign in place.
    EXPECT_EQ(AFFamilyShare::linkText(QStringLiteral("A"), QString()), QStringLiteral("A#邀请你加入共享文件夹"));
}

TEST(FamilyShare, RequestsEscapeEveryValueStrictly)
{
    // Holds the characters that would break a form body if sent raw: an ampersand would start a
    // new pair, an equals sign would blur key and value, and a plus sign would be read as a space.
    const QString key = QStringLiteral("a&b+c=d%e /?");
    const AFFamilyShare::Request share = AFFamilyShare::shareRequest(QStringLiteral("9&1"), key);
    EXPECT_EQ(share.method, QStringLiteral("POST"));
    // Only the path is pinned, so the test does not depend on which host is configured.
    EXPECT_TRUE(share.url.endsWith(QStringLiteral("/usershare/share")));
    EXPECT_EQ(share.headers.value(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    // Traced through the key: & gives %26, + gives %2B, = gives %3D, % gives %25, the space gives
    // %20, / gives %2F and ? gives %3F. The pairs keep this fixed order.
    EXPECT_EQ(*share.body, QByteArray("file_id=9%261&share_opt=1&ignore_warn=0&safe_pwd=a%26b%2Bc%3Dd%25e%20%2F%3F"));
    EXPECT_EQ(pairsOf(*share.body).last(), (QPair<QString, QString>(QStringLiteral("safe_pwd"), key)));
    // Without a key the safe_pwd pair is left out altogether, not sent with an empty value.
    EXPECT_EQ(*AFFamilyShare::shareRequest(QStringLiteral("5")).body, QByteArray("file_id=5&share_opt=1&ignore_warn=0"));

    const AFFamilyShare::Request lookup = AFFamilyShare::lookupRequest(QStringLiteral("7&x=1"));
    EXPECT_EQ(lookup.method, QStringLiteral("GET"));
    // A GET carries its id in the query, so the same strict escaping has to apply to the address:
    // "7&x=1" must not add a parameter x.
    EXPECT_FALSE(lookup.body);
    EXPECT_TRUE(lookup.url.endsWith(QStringLiteral("/usershare/shareinfo?file_id=7%26x%3D1"))) << lookup.url.toStdString();

    EXPECT_EQ(*AFFamilyShare::inviteRequest(QStringLiteral("s+1")).body, QByteArray("share_id=s%2B1"));

    const AFFamilyShare::Request end = AFFamilyShare::endRequest(QStringLiteral("3+4"));
    EXPECT_TRUE(end.headers.isEmpty()) << "the client's own form type applies";
    // This body is compared as sorted pairs, so the test does not rely on the order in which they
    // are written. Ending a share uses the option value 2 where starting one uses 1.
    auto pairs = pairsOf(*end.body);
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (QList<QPair<QString, QString>>{{"file_id", "3+4"}, {"ignore_warn", "0"}, {"share_opt", "2"}}));
    // Keys are escaped like values, so an ampersand in a key cannot split the pair either.
    EXPECT_EQ(AFFamilyShare::formEncodedDataFromDictionary({{QStringLiteral("k&"), QStringLiteral("v=+")}}), QByteArray("k%26=v%3D%2B"));
}
