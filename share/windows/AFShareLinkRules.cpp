/*
 * Holds the decisions behind the share links table as free functions: paging, request bodies, the
 * reading of replies, cell contents, menu entries and notices. Nothing here sends a request or
 * keeps page state; callers pass in the row, the page numbers, the reply or the current time and
 * act on the value returned. A list reply becomes rows kept as variant maps, and those same maps
 * later feed the cells, the menu and the action bodies. Raw replies go through one JSON parser and
 * one test of success, so the actions differ just in what they report.
 */
#include "share/windows/AFShareLinkRules.h"

#include "share/windows/AFShareSettingsRules.h"

#include "model/AFReplyValue.h"
#include "platform/percent_encoding.h"
#include "ui/AFIconManager.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace AFShareLinkRules {

namespace {

using AFReplyValue::integerValue;

// A number (not a truth value) or a text, as the cells read "a number or a text".
bool isNumberOrText(const QVariant &value)
{
    // Bool is ruled out by name, whatever isNumber would say of it, so that true is not taken for
    // the number 1.
    const int type = value.metaType().id();
    return type == QMetaType::QString || (type != QMetaType::Bool && AFReplyValue::isNumber(value));
}

// Gives 0 for a truth value, so a field holding true does not select state 1 in the skipLogin
// cell.
qint64 integerOrZero(const QVariant &value) { return isNumberOrText(value) ? integerValue(value) : 0; }

// The reply's "error" text, or `fallback` when it has none.
QString linkErrorText(const QJsonObject &reply, const QString &fallback)
{
    // An "error" that is not a string also reads as empty here and yields the fallback.
    const QString text = reply.value(QStringLiteral("error")).toString();
    return text.isEmpty() ? fallback : text;
}

// Converted to a map so that these replies and the variant one in shareInfo pass the same success
// test.
bool stateTrue(const QJsonObject &reply) { return AFShareSettingsRules::isStateTrue(reply.toVariantMap()); }

// The body as JSON: nothing when it does not parse.
std::optional<QJsonDocument> parsed(const std::optional<QByteArray> &body)
{
    // A missing body and a malformed one end the same way. An array is valid JSON and does come
    // back, so callers still have to check isObject.
    if (!body)
        return std::nullopt;
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// Picks a video's quality icon, from "def2" when it is filled in and otherwise from words in the
// title. A filled "def2" settles it even when its number is not listed: 0 gives "other_video"
// although the title may say 4K. An empty text counts as not filled in.
QString definitionIconName(const QVariantMap &row, const QString &title)
{
    const QVariant def2 = row.value(QStringLiteral("def2"));
    const bool hasDefinition = AFReplyValue::isNumber(def2)
                               || (def2.metaType().id() == QMetaType::QString && !def2.toString().isEmpty());
    if (hasDefinition) {
        switch (integerValue(def2)) {
        case 1:
            return QStringLiteral("standard");
        case 2:
            return QStringLiteral("high");
        case 3:
            return QStringLiteral("ultra");
        case 4:
            return QStringLiteral("1080p");
        case 5:
            return QStringLiteral("4k");
        case 100:
            return QStringLiteral("original");
        default:
            return QStringLiteral("other_video");
        }
    }
    const QString lower = title.toLower();
    const auto any = [&lower](std::initializer_list<const char16_t *> words) {
        return std::any_of(words.begin(), words.end(), [&lower](const char16_t *w) { return lower.contains(QString::fromUtf16(w)); });
    };
    // Words match anywhere in the lowered title, so the order matters: "fhd" contains "hd" and
    // must be tested first. "Film.1080p.HD.mkv" therefore gets "1080p", not "high".
    if (any({u"4k", u"2160p"}))
        return QStringLiteral("4k");
    if (any({u"1080p", u"fhd"}))
        return QStringLiteral("1080p");
    if (any({u"720p", u"hd"}))
        return QStringLiteral("high");
    if (any({u"480p", u"sd"}))
        return QStringLiteral("standard");
    if (any({u"原画", u"原版"}))
        return QStringLiteral("original");
    return QStringLiteral("other_video");
}

QString expiryDate(qint64 seconds)
{
    // Local time to the minute; formatTimestamp, used for the creation time, also shows seconds.
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

// ---- paging --------------------------------------------------------------------------------

qint64 totalPagesFor(qint64 count) { return count <= 0 ? 0 : (count + kPageSize - 1) / kPageSize; }

// Chooses the page numbers for the bar around current page `k` of `t`. Up to 7 pages are all
// listed; beyond that the first and last stay and a block near `k` joins them. With 20 pages, page
// 4 gives 1 2 3 4 5 20, page 10 gives 1 9 10 11 20 and page 17 gives 1 16 17 18 19 20. The result
// must stay ascending without repeats, since pagingBar finds its gaps from the differences.
QList<qint64> pagesToShow(qint64 k, qint64 t)
{
    QList<qint64> pages;
    if (t <= 0)
        return pages;
    if (t <= 7) {
        for (qint64 p = 1; p <= t; ++p)
            pages << p;
        return pages;
    }
    pages << 1;
    if (k <= 4)
        pages << 2 << 3 << 4 << 5;
    else if (k < t - 3)
        pages << k - 1 << k << k + 1;
    else
        pages << t - 4 << t - 3 << t - 2 << t - 1;
    pages << t;
    return pages;
}

// Maps a clicked button to the page to load, or nothing when there is no such step, as for "next"
// on the last page. The two arrow tags are tested before the page numbers. A page button's tag is
// its page number and comes back unchanged; the tag 0 of a gap gives nothing.
std::optional<qint64> pageForButtonTag(int tag, qint64 currentPage, qint64 totalPages)
{
    if (tag == kNextTag)
        return currentPage < totalPages ? std::optional<qint64>(currentPage + 1) : std::nullopt;
    if (tag == kPreviousTag)
        return currentPage > 1 ? std::optional<qint64>(currentPage - 1) : std::nullopt;
    if (tag >= 1)
        return tag;
    return std::nullopt;
}

// Brings the typed number into the existing pages and returns nothing when that is the page
// already shown. On page 3 of 12, "50" leads to 12 and "3" to nothing.
std::optional<qint64> jumpTarget(const QString &typed, qint64 currentPage, qint64 totalPages)
{
    qint64 page = integerValue(QVariant(typed));
    if (page < 2)
        page = 1;
    if (page > totalPages)
        page = std::max<qint64>(totalPages, 1); // an empty list still has its first page
    return page == currentPage ? std::nullopt : std::optional<qint64>(page);
}

// Builds the bar from left to right: previous arrow, pages with gaps, next arrow. A single page or
// an empty list has no bar. Page 10 of 20 reads < 1 ... 9 10 11 ... 20 >, with page 10 marked as
// current. The arrows remain at both ends and are merely disabled where they lead nowhere.
QList<PagingElement> pagingBar(qint64 currentPage, qint64 totalPages)
{
    using Kind = PagingElement::Kind;
    QList<PagingElement> bar;
    if (totalPages <= 1)
        return bar;
    bar << PagingElement{Kind::Previous, QStringLiteral("<"), kPreviousTag, currentPage > 1, false};
    // 0 stands for no page yet, so no gap is put in front of the first one.
    qint64 before = 0;
    for (const qint64 page : pagesToShow(currentPage, totalPages)) {
        if (before > 0 && page > before + 1)
            bar << PagingElement{Kind::Gap, QStringLiteral("..."), 0, true, false};
        bar << PagingElement{Kind::Page, QString::number(page), int(page), true, page == currentPage};
        before = page;
    }
    bar << PagingElement{Kind::Next, QStringLiteral(">"), kNextTag, currentPage < totalPages, false};
    return bar;
}

// ---- the list request and its reply --------------------------------------------------------

QByteArray listQuery(qint64 page, const QString &sortOrder, bool ascending)
{
    // Pages count from 1 while the offset counts rows from 0: page 1 starts at 0 and page 2 at
    // kPageSize.
    return platform::formEncode(platform::QueryItems{{QStringLiteral("offset"), QString::number((page - 1) * kPageSize)},
                                                     {QStringLiteral("limit"), QString::number(kPageSize)},
                                                     {QStringLiteral("order"), sortOrder},
                                                     {QStringLiteral("is_asc"), ascending ? QStringLiteral("1") : QStringLiteral("0")}});
}

// Separates a failed request, marked ClientError, from a reply that arrived but is unusable, which
// keeps the kind a new ListReply starts with. A successful reply without a "list" array still
// counts as loaded, with no rows.
ListReply listReply(const std::optional<QByteArray> &body, const platform::OptionalError &error)
{
    ListReply reply;
    if (error) {
        reply.kind = ListReply::Kind::ClientError;
        return reply;
    }
    const auto document = parsed(body);
    if (!document || !document->isObject() || !stateTrue(document->object()))
        return reply;
    const QJsonObject object = document->object();
    reply.kind = ListReply::Kind::Loaded;
    const QJsonValue list = object.value(QStringLiteral("list"));
    if (list.isArray()) {
        for (const QJsonValue &entry : list.toArray()) {
            // Entries that are not objects are dropped, so the row count can be lower than the
            // list's length.
            if (entry.isObject())
                reply.rows << entry.toObject().toVariantMap();
        }
    }
    // The total comes from the server's count, not from the rows received, which are one page at
    // most of what was asked for.
    reply.totalCount = integerValue(object.value(QStringLiteral("count")));
    reply.totalPages = totalPagesFor(reply.totalCount);
    return reply;
}

// Covers a list that shrank under the current page: on page 5 with 4 pages left it answers 4. With
// no pages at all it answers nothing, so an empty list does not cause another load.
std::optional<qint64> pageToLoadInstead(qint64 currentPage, qint64 totalPages)
{
    return totalPages >= 1 && currentPage > totalPages ? std::optional<qint64>(totalPages) : std::nullopt;
}

// ---- cells ---------------------------------------------------------------------------------

const QList<Column> &columns()
{
    // The first text of each entry is the identifier cellContent compares against; one that is
    // changed here alone would leave its column blank. "title" is also the identifier
    // AFShareLinkCellView draws an icon for.
    static const QList<Column> list = {
        {QStringLiteral("title"), QStringLiteral("文件名"), 250, 180, 1000},
        {QStringLiteral("status"), QStringLiteral("分享状态"), 80, 70, 100},
        {QStringLiteral("skipLogin"), QStringLiteral("免登录下载状态"), 100, 90, 120},
        {QStringLiteral("receiveLimit"), QStringLiteral("接收次数"), 80, 70, 100},
        {QStringLiteral("skipLoginFlow"), QStringLiteral("免登录下载流量统计"), 130, 110, 150},
        {QStringLiteral("accessUser"), QStringLiteral("访问账号"), 80, 70, 100},
        {QStringLiteral("expireTime"), QStringLiteral("分享到期时间"), 140, 120, 160},
        {QStringLiteral("createTime"), QStringLiteral("分享时间"), 140, 120, 160},
        {QStringLiteral("size"), QStringLiteral("大小"), 80, 60, 100},
        {QStringLiteral("receivedCount"), QStringLiteral("已接收次数"), 80, 70, 100},
    };
    return list;
}

QString shareStatusText(qint64 state, qint64 haveVioFile)
{
    // The violation flag outranks the state, so a share in state 1 with the flag set does not read
    // as normal.
    if (haveVioFile == 1)
        return QStringLiteral("违规");
    // Indexed directly by the state, 0 to 12. The bound in the return below has to follow the
    // length of this table.
    static const char16_t *const texts[] = {u"处理中", u"正常",   u"违规",     u"违规",   u"已取消", u"已删除", u"违规",
                                            u"已过期", u"处理中", u"处理失败", u"已取消", u"违规",   u"已失效"};
    return state >= 0 && state <= 12 ? QString::fromUtf16(texts[state]) : QStringLiteral("未知");
}

QString formatTimestamp(double secondsSince1970)
{
    // Milliseconds are taken from the double, so fractional seconds are accepted, though the text
    // stops at whole seconds.
    return QDateTime::fromMSecsSinceEpoch(qint64(secondsSince1970 * 1000)).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Picks the icon name for a row, testing in order: several files, folder, video quality,
// extension. "a.MKV" with no folders, one file, no category and "def2" 4 gets "1080p"; the same
// row with a file count of 0 gets the plain icon for "mkv".
QString titleIconName(const QVariantMap &row)
{
    const QString title = AFReplyValue::stringValue(row.value(QStringLiteral("share_title")));
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : title.mid(dot + 1).toLower();
    const qint64 folders = integerValue(row.value(QStringLiteral("folder_count")));
    const qint64 files = integerValue(row.value(QStringLiteral("file_count")));
    const QVariant category = row.value(QStringLiteral("file_category"));
    // A null category is handled as a missing one. Category 0 means a folder, so reading null as a
    // number could turn a file into one.
    if (category.isValid() && !category.isNull()) {
        // Comes before the folder test, so a mixed share that also contains folders keeps the
        // "multiple_files" icon.
        if (integerValue(category) == 2)
            return QStringLiteral("multiple_files");
        if (folders >= 1 || integerValue(category) == 0)
            return QStringLiteral("folder");
    } else if (folders >= 1) {
        return QStringLiteral("folder");
    }
    if (files < 1)
        return AFIconManager::sharedManager().iconNameForExtension(ext);
    static const QStringList videos = {QStringLiteral("mp4"), QStringLiteral("avi"),  QStringLiteral("mkv"), QStringLiteral("mov"),
                                       QStringLiteral("wmv"), QStringLiteral("flv"),  QStringLiteral("rmvb"), QStringLiteral("rm"),
                                       QStringLiteral("3gp"), QStringLiteral("mpeg"), QStringLiteral("mpg"), QStringLiteral("m4v"),
                                       QStringLiteral("webm")};
    if (videos.contains(ext))
        return definitionIconName(row, title);
    return AFIconManager::sharedManager().iconNameForExtension(ext);
}

// Works out text, colour and, for the title, icon name for one column of row `r`. `now` is in
// seconds since 1970, like "share_ex_time", and matters to the expiry column alone. Branches that
// set no colour leave it to the cell's default, and an unknown column gives an empty cell.
CellContent cellContent(const QString &column, const QVariantMap &r, qint64 now)
{
    CellContent cell;
    if (column == QLatin1String("title")) {
        cell.text = AFReplyValue::stringValue(r.value(QStringLiteral("share_title")));
        cell.iconName = titleIconName(r);
    } else if (column == QLatin1String("status")) {
        const qint64 state = integerValue(r.value(QStringLiteral("share_state")));
        const qint64 offending = integerValue(r.value(QStringLiteral("have_vio_file")));
        cell.text = shareStatusText(state, offending);
        // Same precedence as shareStatusText, so text and colour agree. The last branch gathers
        // violations, cancelled, deleted, failed and invalid shares as well as states outside the
        // table.
        if (offending == 1)
            cell.color = CellColor::Red;
        else if (state == 7)
            cell.color = CellColor::Orange;
        else if (state == 1)
            cell.color = CellColor::Green;
        else if (state == 0 || state == 8)
            cell.color = CellColor::Yellow;
        else
            cell.color = CellColor::Red;
    } else if (column == QLatin1String("skipLogin")) {
        // The state of login-free downloading, separate from "share_state"; anything but 1 and 7
        // shows as not enabled.
        switch (integerOrZero(r.value(QStringLiteral("skip_login_state")))) {
        case 1:
            cell = {QStringLiteral("正常"), CellColor::Green, {}};
            break;
        case 7:
            cell = {QStringLiteral("已过期"), CellColor::Orange, {}};
            break;
        default:
            cell = {QStringLiteral("未开启"), CellColor::SecondaryLabel, {}};
        }
    } else if (column == QLatin1String("receiveLimit")) {
        const QVariant limit = r.value(QStringLiteral("receive_user_limit"));
        // A limit of 0 means unlimited. A limit that came as text is shown as received rather than
        // rebuilt from its number.
        if (isNumberOrText(limit) && integerValue(limit) != 0) {
            const QString text = limit.metaType().id() == QMetaType::QString ? limit.toString() : QString::number(integerValue(limit));
            cell = {QStringLiteral("限%1人").arg(text), CellColor::Yellow, {}};
        } else {
            cell = {QStringLiteral("无限制"), CellColor::Label, {}};
        }
    } else if (column == QLatin1String("skipLoginFlow")) {
        const qint64 used = integerOrZero(r.value(QStringLiteral("skip_login_down_flow")));
        const qint64 limit = integerOrZero(r.value(QStringLiteral("skip_login_down_flow_limit")));
        cell.text = AFShareSettingsRules::formatFileSize(used);
        // The limit is appended after a slash when there is one; otherwise the used amount stands
        // alone.
        if (limit > 0)
            cell.text += QLatin1Char('/') + AFShareSettingsRules::formatFileSize(limit);
    } else if (column == QLatin1String("accessUser")) {
        const qint64 users = integerValue(r.value(QStringLiteral("access_user_nums")));
        cell = users >= 1 ? CellContent{QStringLiteral("限%1人").arg(users), CellColor::Yellow, {}}
                          : CellContent{QStringLiteral("不限制"), CellColor::Label, {}};
    } else if (column == QLatin1String("expireTime")) {
        const qint64 expiry = integerValue(r.value(QStringLiteral("share_ex_time")));
        // -1 marks a share that never expires and has to be caught before the other values. A
        // positive time turns red once it lies before `now`; a time equal to `now` does not yet. 0
        // and other negatives show "--".
        if (expiry == -1)
            cell = {QStringLiteral("永久"), CellColor::Green, {}};
        else if (expiry > 0)
            cell = {expiryDate(expiry), expiry < now ? CellColor::Red : CellColor::Label, {}};
        else
            cell = {QStringLiteral("--"), CellColor::SecondaryLabel, {}};
    } else if (column == QLatin1String("createTime")) {
        // A creation time that cannot be read falls back to 0 and so shows the start of 1970 in
        // local time.
        cell.text = formatTimestamp(AFReplyValue::doubleValue(r.value(QStringLiteral("create_time"))).value_or(0));
    } else if (column == QLatin1String("size")) {
        cell.text = AFShareSettingsRules::formatFileSize(integerValue(r.value(QStringLiteral("file_size"))));
    } else if (column == QLatin1String("receivedCount")) {
        cell.text = AFReplyValue::textValue(r.value(QStringLiteral("receive_count"))).value_or(QStringLiteral("0"));
    }
    return cell;
}

// ---- the row menu and its actions -----------------------------------------------------------

QList<MenuItem> menuItems(const QVariantMap &row)
{
    // State 7 is the expired one. It changes the label to renewal, but the entry keeps the same
    // action name, so the handler has to tell sharing and renewing apart itself.
    const bool expired = integerValue(row.value(QStringLiteral("share_state"))) == 7;
    // noPasswordBody reads this field by the same rule; the two must stay alike, or the label
    // would promise the opposite of what is sent.
    const bool noPassword = AFReplyValue::boolValue(row.value(QStringLiteral("is_no_password")), AFReplyValue::BoolRule::FirstCharacter);
    return {
        {expired ? QStringLiteral("链接续期") : QStringLiteral("分享"), "shareMenuItemClicked", QStringLiteral("share")},
        {QStringLiteral("复制链接"), "copyLinkMenuItemClicked", QStringLiteral("copy")},
        {noPassword ? QStringLiteral("关闭免密下载") : QStringLiteral("开启免密下载"), "noPasswordDownloadMenuItemClicked",
         QStringLiteral("shield"), noPassword},
        // What it would open is not decided yet: shown, but not offered.
        {QStringLiteral("设置访问账号"), "setAccessAccountMenuItemClicked", QStringLiteral("user-settings"), false, false},
        {QStringLiteral("取消分享"), "cancelShareMenuItemClicked", QStringLiteral("cancel")},
    };
}

// Gathers the link, the receive code and the auto-fill flag from the row; shareLinkText decides
// the wording and whether there is a text to copy at all.
std::optional<QString> copyLinkText(const QVariantMap &row)
{
    return AFShareSettingsRules::shareLinkText(
        AFReplyValue::stringValue(row.value(QStringLiteral("share_url"))),
        AFReplyValue::stringValue(row.value(QStringLiteral("receive_code"))),
        AFReplyValue::boolValue(row.value(QStringLiteral("auto_fill_recvcode")), AFReplyValue::BoolRule::FirstCharacter));
}

// The form body for renewing a share. The code is percent-encoded so that an "&" or "=" in it
// cannot begin another field.
QByteArray reshareBody(const QString &shareCode, bool ignoreWarn)
{
    return "share_code=" + platform::percentEncode(shareCode) + (ignoreWarn ? "&ignore_warn=1" : "&ignore_warn=0")
           + "&renewal_skip_login=0";
}

QByteArray cancelBody(const QString &shareCode) { return "share_code=" + platform::percentEncode(shareCode) + "&action=cancel"; }

// Asks for the opposite of the row's present setting: a row that is on sends the number 0, one
// that is off sends 1. Unlike the other two bodies this is JSON, so the code needs no
// percent-encoding. It works from the row it is given, so a stale row would request the state
// already in force.
QByteArray noPasswordBody(const QString &shareCode, const QVariantMap &row)
{
    const bool on = AFReplyValue::boolValue(row.value(QStringLiteral("is_no_password")), AFReplyValue::BoolRule::FirstCharacter);
    const QJsonObject body{{QStringLiteral("share_code"), shareCode}, {QStringLiteral("is_no_password"), on ? 0 : 1}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Reads the reply that decides whether the user is asked to confirm a renewal. A transport error
// shows its own description, success leads to Confirm, and a refusal shows the server's text.
ReshareCheck reshareCheck(const std::optional<QByteArray> &body, const platform::OptionalError &error)
{
    using Kind = ReshareCheck::Kind;
    const QString title = QStringLiteral("续期失败");
    if (error)
        return {Kind::Alert, {title, error->localizedDescription}};
    const auto document = parsed(body);
    // Valid JSON that is not an object ends silently, whereas a body that does not parse goes on
    // with an empty object and reaches the alert with its fallback text.
    if (document && !document->isObject())
        return {Kind::Nothing, {}};
    const QJsonObject object = document ? document->object() : QJsonObject();
    if (document && stateTrue(object))
        return {Kind::Confirm, {}};
    return {Kind::Alert, {title, linkErrorText(object, QStringLiteral("无法续期"))}};
}

// Reads the reply to the renewal itself, with the same order of tests as reshareCheck. The code
// returned on success is the one to use from then on; the failure results carry none.
Renewal renewal(const std::optional<QByteArray> &body, const platform::OptionalError &error, const QString &oldCode)
{
    using Kind = Renewal::Kind;
    const QString title = QStringLiteral("续期失败");
    if (error)
        return {Kind::Alert, {title, error->localizedDescription}, {}};
    const auto document = parsed(body);
    if (document && !document->isObject())
        return {Kind::Nothing, {}, {}};
    const QJsonObject object = document ? document->object() : QJsonObject();
    if (!document || !stateTrue(object))
        return {Kind::Alert, {title, linkErrorText(object, title)}, {}};
    // A missing "data" or "share_code" reads as empty here, in which case the old code is kept and
    // the caller still has one to work with.
    const QString newCode = AFReplyValue::stringValue(object.value(QStringLiteral("data")).toObject().value(QStringLiteral("share_code")));
    return {Kind::Renewed, {QStringLiteral("续期成功"), QStringLiteral("分享链接已成功续期15天"), true}, newCode.isEmpty() ? oldCode : newCode};
}

// Each outcome of a cancellation carries a notice, including a reply that is not an object, which
// reshareCheck and renewal pass over in silence. The leading flag is true when the server
// confirmed the cancellation.
Cancel cancelOutcome(const std::optional<QByteArray> &body, const platform::OptionalError &error)
{
    const QString title = QStringLiteral("取消分享失败");
    if (error)
        return {false, {title, error->localizedDescription}};
    const auto document = parsed(body);
    if (!document)
        return {false, {title, QStringLiteral("取消失败")}};
    if (!document->isObject())
        return {false, {QStringLiteral("操作失败"), QStringLiteral("服务器响应异常")}};
    if (stateTrue(document->object()))
        return {true, {QStringLiteral("取消成功"), QStringLiteral("分享已成功取消"), true}};
    return {false, {title, linkErrorText(document->object(), QStringLiteral("取消失败"))}};
}

// Reduces the reply to yes or no; the server's error text is not passed on, so a caller cannot
// tell the kinds of failure apart.
bool noPasswordSwitched(const std::optional<QByteArray> &body, const platform::OptionalError &error)
{
    if (error)
        return false;
    const auto document = parsed(body);
    return document && document->isObject() && stateTrue(document->object());
}

// Takes a reply that is already decoded and ends in one of three ways: a notice on failure, the
// details on success, or neither when the reply succeeds without a "data" map. Callers have to
// allow for the third case.
ShareInfo shareInfo(const QVariant &reply, const platform::OptionalError &error)
{
    const QString title = QStringLiteral("获取分享详情失败");
    if (error)
        return {Notice{title, error->localizedDescription}, std::nullopt};
    if (!AFShareSettingsRules::isStateTrue(reply)) {
        const QString text = reply.toMap().value(QStringLiteral("error")).toString();
        // Without an error text the title is repeated as the message, so the notice is not blank.
        return {Notice{title, text.isEmpty() ? title : text}, std::nullopt};
    }
    const QVariant data = reply.toMap().value(QStringLiteral("data"));
    if (data.metaType().id() != QMetaType::QVariantMap)
        return {};
    return {std::nullopt, data.toMap()};
}

// Lays the fetched details over a copy of the row: a key in both takes the fetched value, and keys
// found in the row alone survive. The caller's row stays as it was.
QVariantMap mergedShareInfo(const QVariantMap &row, const QVariantMap &data)
{
    QVariantMap merged = row;
    for (auto it = data.cbegin(); it != data.cend(); ++it)
        merged.insert(it.key(), it.value());
    return merged;
}

// Prepares what the share settings need in order to renew: the title, a flag for renewal mode and
// a duration of 15 days, the same period the success notice in renewal names.
QVariantMap reshareFileInfo(const QVariantMap &row)
{
    QVariantMap info{{QStringLiteral("share_title"), row.value(QStringLiteral("share_title")).toString()},
                     {QStringLiteral("reshare_mode"), true},
                     {QStringLiteral("share_duration"), QStringLiteral("15天")}};
    for (const QString &key : {QStringLiteral("file_size"), QStringLiteral("file_count"), QStringLiteral("folder_count")}) {
        // Copied only when present, so a missing size or count stays missing instead of becoming
        // an empty value under that key.
        if (row.contains(key))
            info.insert(key, row.value(key));
    }
    return info;
}

} // namespace AFShareLinkRules
