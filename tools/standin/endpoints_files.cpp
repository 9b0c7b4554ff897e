// The drive's file endpoints of the stand-in service, around the in-memory tree: listing (with
// the natural-sort fallback host), search, file information, folder size, rename, new folder,
// copy, move, delete and permanent delete.
#include "tools/standin/codec.h"
#include "tools/standin/download_host.h"
#include "tools/standin/endpoints_usershare.h"
#include "tools/standin/endpoints_video.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <thread>

#include <QJsonDocument>
#include <QUrlQuery>

#include <algorithm>

namespace standin {

namespace files {

// Collects the parameters of a request into one map: the query first, then the body, so a body
// field replaces a query field of the same name. Handlers therefore need not know whether a value
// came by query, form or JSON.
Params::Params(const httplib::Request &request)
{
    // The raw target is taken apart by QUrlQuery, which does not turn "+" into a space: "name=a+b"
    // yields "a+b", while "%2B" and "%20" are decoded.
    const auto question = request.target.find('?');
    const std::string query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    QUrlQuery q(QString::fromStdString(query));
    for (const auto &item : q.queryItems(QUrl::FullyDecoded))
        values.insert(item.first, item.second);
    // The presence of k_ec, whatever its value, marks the exchange as EC-encoded. The flag steers
    // both the body decoding below and the encoding in reply(). The name is then removed so that
    // handlers see only their own parameters.
    encoded = values.contains(QStringLiteral("k_ec"));
    values.remove(QStringLiteral("k_ec"));

    std::string body = request.body;
    // A body that does not decode is kept as received and is then parsed like a plain one; no
    // error is raised at this point.
    if (encoded && request.method == "POST" && !body.empty()) {
        if (auto plain = codec::ecDecode(body))
            body = *plain;
    }
    // Set after the decoding and before the early return, so handlers that take the body apart
    // themselves (multipart parts, repeated names) read the decoded bytes.
    rawBody = QByteArray::fromStdString(body);
    if (request.method != "POST" || body.empty())
        return;
    const std::string contentType = request.get_header_value("Content-Type");
    if (contentType.find("application/json") != std::string::npos) {
        // Text that is not a JSON object gives an empty object here, so it adds no values.
        const QJsonObject object = QJsonDocument::fromJson(rawBody).object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            const QJsonValue v = it.value();
            // The map holds text only. Strings go in unquoted; 17 significant digits keep a double
            // exact, so 100 becomes "100" but 0.1 becomes "0.10000000000000001". Other kinds need
            // the array around them because a QJsonDocument holds only an object or an array at
            // its top, so true is stored as "[true]".
            values.insert(it.key(), v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble(), 'g', 17)
                                                                               : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)));
        }
    } else if (contentType.rfind("multipart/form-data", 0) != 0) { // multipart stays in rawBody
        // Reached for every other content type, a missing header included. The test above compares
        // only the start of the header, because a multipart type is followed by its boundary.
        QUrlQuery form(QString::fromUtf8(rawBody));
        for (const auto &item : form.queryItems(QUrl::FullyDecoded))
            values.insert(item.first, item.second);
    }
}

QString Params::value(const QString &name, const QString &fallback) const
{
    // The fallback stands in for an absent name only. A name sent without a value returns the
    // empty string: "cid=" gives "", not the "0" that listing() passes as its fallback.
    return values.contains(name) ? values.value(name) : fallback;
}

qint64 Params::integer(const QString &name, qint64 fallback) const
{
    // An absent name reads as an empty string, which fails to parse just like "12x" does, so both
    // end in the fallback.
    bool ok = false;
    const qint64 n = values.value(name).toLongLong(&ok);
    return ok ? n : fallback;
}

void reply(const Params &params, httplib::Response &response, const QJsonObject &body, int status)
{
    // Answers in the form the request came in: a request with k_ec gets the compact JSON
    // EC-encoded as binary content, any other gets it as plain JSON.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    response.status = status;
    if (params.encoded)
        response.set_content(codec::ecEncode(json.toStdString()), "application/octet-stream");
    else
        response.set_content(json.toStdString(), "application/json; charset=utf-8");
}

bool answerScripted(RemoteTree &tree, const QString &path, httplib::Response &response)
{
    // True means the response is complete and the caller must return without touching it again;
    // false leaves it untouched for the usual handler.
    const auto scripted = tree.takeScripted(path);
    if (!scripted)
        return false;
    // The sleep blocks the thread that serves this request, so the client sees a slow answer.
    if (scripted->delay.count() > 0)
        std::this_thread::sleep_for(scripted->delay);
    response.status = scripted->status;
    // httplib keeps headers in a multimap, so a script may repeat a name, for example several
    // Set-Cookie headers, and each one is sent.
    for (const auto &header : scripted->headers)
        response.set_header(header.first.toStdString(), header.second.toStdString());
    // The scripted body goes out as it stands, even for a request with k_ec; reply() and its
    // encoding are not involved.
    response.set_content(scripted->body.toStdString(), "application/json; charset=utf-8");
    return true;
}

QJsonObject refusal(const QString &error, qint64 errorNumber)
{
    // The failure travels inside the JSON body. The handlers here pass it to reply() without an
    // HTTP status of their own, so a client has to read "state" and "errno" to notice it.
    return QJsonObject{{QStringLiteral("state"), false}, {QStringLiteral("errno"), errorNumber},
                       {QStringLiteral("error"), error}};
}

} // namespace files

namespace {

using files::Params;

// Gives the kind number used both for sorting by "file_type" and for the "type" filter of
// listing(). These numbers are not the filter codes; filterKinds translates between the two.
qint64 kindOf(const RemoteEntry &e)
{
    if (e.isDirectory)
        return 1;
    // Only the text after the last dot counts, in lower case: "a.tar.GZ" gives "gz". Without a dot
    // lastIndexOf() returns -1, so the whole name is taken, and a file called just "zip" is an
    // archive.
    const QString ext = e.name.mid(e.name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
    static const QMap<QString, qint64> kinds{{"jpg", 2}, {"jpeg", 2}, {"png", 2}, {"gif", 2}, {"mp4", 3}, {"mkv", 3},
                                             {"mov", 3}, {"mp3", 4}, {"flac", 4}, {"doc", 5}, {"pdf", 5}, {"txt", 5},
                                             {"zip", 6}, {"rar", 6}, {"exe", 9}, {"apk", 9}};
    // An extension outside the table is kind 10, which the filter code 99 selects.
    return kinds.value(ext, 10);
}

void sortEntries(QList<RemoteEntry> &entries, const QString &field, bool ascending)
{
    // Three-way comparison by the requested field: negative, zero or positive. An unknown field
    // falls through to the name, so a mistyped order still gives a defined sequence.
    auto key = [&](const RemoteEntry &a, const RemoteEntry &b) -> int {
        if (field == QLatin1String("file_size"))
            return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        // Kinds lie between 1 and 10, so the difference always fits an int.
        if (field == QLatin1String("file_type"))
            return int(kindOf(a) - kindOf(b));
        if (field == QLatin1String("user_utime"))
            return a.modifyTime < b.modifyTime ? -1 : a.modifyTime > b.modifyTime ? 1 : 0;
        if (field == QLatin1String("user_ptime"))
            return a.createTime < b.createTime ? -1 : a.createTime > b.createTime ? 1 : 0;
        // Compares case-sensitively by character code: "B" comes before "a", and "file10" before
        // "file2".
        return a.name.compare(b.name);
    };
    // Stable, so entries with equal keys keep the order in which the tree returned them and do not
    // change places between one page request and the next.
    std::stable_sort(entries.begin(), entries.end(), [&](const RemoteEntry &a, const RemoteEntry &b) {
        // Decided before the direction is looked at: folders lead in descending order too.
        if (a.isDirectory != b.isDirectory)
            return a.isDirectory;
        const int c = key(a, b);
        // Descending tests c > 0 instead of negating the ascending result. Equal entries then
        // compare as false both ways, which std::stable_sort requires of its comparison.
        return ascending ? c < 0 : c > 0;
    });
}

QJsonObject listing(RemoteTree &tree, const Params &p)
{
    // Builds a page in a fixed order: filter the children, sort what is left, then cut out the
    // requested range. Cutting earlier would make both the pages and the count wrong.
    const QString cid = p.value(QStringLiteral("cid"), QStringLiteral("0"));
    if (!tree.isFolder(cid))
        return files::refusal(QStringLiteral("目录不存在"), 20001);
    const bool includeHidden = p.value(QStringLiteral("hidden")) == QLatin1String("1");
    QList<RemoteEntry> entries;
    for (const RemoteEntry &e : tree.children(cid, includeHidden)) {
        // Folders are listed unless show_dir is sent with something other than "1"; leaving the
        // parameter out keeps them.
        if (e.isDirectory && p.value(QStringLiteral("show_dir"), QStringLiteral("1")) != QLatin1String("1"))
            continue;
        // Applies to folders as well as files: with star=1 an unstarred folder is dropped.
        if (p.value(QStringLiteral("star")) == QLatin1String("1") && !e.starred)
            continue;
        // "type" is a filter code: 1 documents, 2 images, 3 audio, 4 video, 5 archives, 6 software,
        // 99 other.
        static const QMap<qint64, qint64> filterKinds{{1, 5}, {2, 2}, {3, 4}, {4, 3}, {5, 6}, {6, 9}, {99, 10}};
        // Sending "type" at all removes the folders. A code is first translated to a kind: type=4
        // gives kind 3, which keeps "a.mp4" and drops "a.jpg". An unknown code such as 7 gives -1,
        // which no entry has, so the list comes back empty.
        if (p.values.contains(QStringLiteral("type"))
            && (e.isDirectory || kindOf(e) != filterKinds.value(p.integer(QStringLiteral("type")), -1)))
            continue;
        entries << e;
    }
    const QString order = p.value(QStringLiteral("o"), QStringLiteral("file_name"));
    const bool ascending = p.value(QStringLiteral("asc"), QStringLiteral("1")) == QLatin1String("1");
    sortEntries(entries, order, ascending);
    // Out-of-range values are corrected, not refused: offset=-5 becomes 0 and limit=0 becomes 1.
    // The lower bound on offset also keeps at() below from getting a negative index.
    const qint64 offset = std::max<qint64>(0, p.integer(QStringLiteral("offset"), 0));
    const qint64 limit = std::max<qint64>(1, p.integer(QStringLiteral("limit"), 100));
    QJsonArray data;
    // Both ends are checked, so a range past the end gives a short or empty page. With 150
    // entries, offset=100 and limit=100 return entries 100 to 149, and offset=200 returns none.
    for (qint64 i = offset; i < entries.size() && i < offset + limit; ++i)
        data.append(tree.listedEntryJson(entries.at(i)));
    // "count" is the number of entries that passed the filters, not the length of this page, so a
    // client can work out how many pages remain. "offset" and "limit" are the corrected values,
    // which may differ from those sent.
    return QJsonObject{{QStringLiteral("state"), true},
                       {QStringLiteral("errno"), 0},
                       {QStringLiteral("error"), QString()},
                       {QStringLiteral("count"), entries.size()},
                       {QStringLiteral("offset"), offset},
                       {QStringLiteral("limit"), limit},
                       {QStringLiteral("cid"), cid},
                       {QStringLiteral("order"), order},
                       {QStringLiteral("is_asc"), ascending ? 1 : 0},
                       {QStringLiteral("data"), data},
                       {QStringLiteral("path"), tree.pathOf(cid)}};
}

QJsonObject search(RemoteTree &tree, const Params &p)
{
    // An empty keyword is refused because contains() is true for an empty string, so every entry
    // would be a hit.
    const QString keyword = p.value(QStringLiteral("search_value"));
    if (keyword.isEmpty())
        return files::refusal(QStringLiteral("请输入搜索关键词"), 20021);
    QList<RemoteEntry> hits;
    // Looks through the whole subtree below cid, not just its direct children. The hits stay in
    // the order the tree gives them; no sort parameters are read.
    for (const RemoteEntry &e : tree.descendants(p.value(QStringLiteral("cid"), QStringLiteral("0")), false)) {
        if (e.name.contains(keyword, Qt::CaseInsensitive))
            hits << e;
    }
    // Same paging rules as in listing(): corrected bounds, and a "count" that covers all hits and
    // not only this page.
    const qint64 offset = std::max<qint64>(0, p.integer(QStringLiteral("offset"), 0));
    const qint64 limit = std::max<qint64>(1, p.integer(QStringLiteral("limit"), 100));
    QJsonArray data;
    for (qint64 i = offset; i < hits.size() && i < offset + limit; ++i)
        data.append(tree.listedEntryJson(hits.at(i)));
    return QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0},
                       {QStringLiteral("count"), hits.size()}, {QStringLiteral("data"), data},
                       {QStringLiteral("search_value"), keyword}};
}

// Makes a new object on each call, so a handler can add its own fields to the result before
// returning it.
QJsonObject ok() { return QJsonObject{{QStringLiteral("state"), true}, {QStringLiteral("errno"), 0}}; }

// Undoes the M encoding with the tree's key and parses the result. Undecodable text, broken JSON
// and JSON that is not an object, such as an array, all end as nullopt, so callers need one check
// and answer 990002.
std::optional<QJsonObject> mDecodeJson(const RemoteTree &tree, const QString &text)
{
    const auto plain = codec::mDecode(text.toStdString(), tree.mKey().toStdString());
    if (!plain)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(*plain));
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

QString mEncodeJson(const RemoteTree &tree, const QJsonObject &object)
{
    // The counterpart of mDecodeJson(), with the same key. If encoding fails the result is an
    // empty string, and the caller's "data" field is then empty.
    const auto text = codec::mEncode(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(),
                                     tree.mKey().toStdString());
    return text ? QString::fromStdString(*text) : QString();
}

// The one part named "data" of a multipart body.
QString multipartData(const QByteArray &body)
{
    // Finds the part by its literal text, without reading the boundary. name="data" must therefore
    // be the last thing in the part's headers, directly before the blank line; a further header
    // line after it would hide the part.
    const QByteArray marker = "name=\"data\"\r\n\r\n";
    const qsizetype start = body.indexOf(marker);
    if (start < 0)
        return QString();
    const qsizetype from = start + marker.size();
    // The value ends at the first line break followed by "--", which is how a boundary line
    // starts, so the value itself must not contain that sequence. If none follows, a length of -1
    // makes mid() take the rest of the body.
    const qsizetype end = body.indexOf("\r\n--", from);
    return QString::fromUtf8(body.mid(from, end < 0 ? -1 : end - from));
}

QJsonObject folderPage(RemoteTree &tree, const Params &p, bool directories)
{
    // Serves both the folder list and the file list of a folder download. The folder is named by
    // its pick code, not its id, and the pick code of a file is refused like an unknown one.
    const auto folder = tree.entryByPickCode(p.value(QStringLiteral("pickcode")));
    if (!folder || !folder->isDirectory)
        return files::refusal(QStringLiteral("目录不存在"), 20001);
    QList<RemoteEntry> entries;
    // Flattens the subtree: entries of every depth land in one list, split only by whether they
    // are folders.
    for (const RemoteEntry &e : tree.descendants(folder->id, true)) {
        if (e.isDirectory == directories)
            entries << e;
    }
    // Pages count from 1. With five entries and per_page=2, page=2 returns indexes 2 and 3 and
    // has_next_page is true (4 < 5); page=3 returns index 4 and has_next_page is false (6 < 5).
    const qint64 perPage = std::max<qint64>(1, p.integer(QStringLiteral("per_page"), 5000));
    const qint64 page = std::max<qint64>(1, p.integer(QStringLiteral("page"), 1));
    QJsonArray list;
    for (qint64 i = (page - 1) * perPage; i < entries.size() && i < page * perPage; ++i)
        list.append(tree.listedEntryJson(entries.at(i)));
    QJsonObject data{{QStringLiteral("list"), list}, {QStringLiteral("has_next_page"), page * perPage < entries.size()}};
    // Only the folder list carries the starting folder itself, under "root"; the file list has no
    // such field.
    if (directories)
        data.insert(QStringLiteral("root"), QJsonObject{{QStringLiteral("fid"), folder->id}, {QStringLiteral("name"), folder->name}});
    QJsonObject o = ok();
    o.insert(QStringLiteral("data"), data);
    return o;
}

} // namespace

void installFileEndpoints(VexoService &service)
{
    auto tree = RemoteTree::of(service);
    // A handler that answers a scripted reply first, when a test left one for the path.
    auto treeHandler = [&](const QString &path, std::function<QJsonObject(RemoteTree &, const Params &)> handler) {
        // The returned handler runs long after this function has ended, so it captures by value.
        // The tree is held weakly, so a registered route does not keep it alive; each request
        // locks it for its own duration, or answers 503 once it is gone.
        std::weak_ptr<RemoteTree> weak = tree;
        return [weak, path, handler](const httplib::Request &request, httplib::Response &response) {
            const auto t = weak.lock();
            if (!t) {
                response.status = 503;
                return;
            }
            const Params params(request);
            // Comes before the handler, so a scripted reply leaves the tree unchanged: a scripted
            // answer to a move moves nothing.
            if (files::answerScripted(*t, path, response))
                return;
            files::reply(params, response, handler(*t, params));
        };
    };
    auto add = [&](const QString &role, const QString &method, const QString &path,
                   std::function<QJsonObject(RemoteTree &, const Params &)> handler) {
        // The route takes a regular expression. Escaping makes the dot in "files.php" literal, and
        // the closing "$" keeps "/files" from also matching "/files/search".
        service.route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"), treeHandler(path, std::move(handler)));
    };
    // For bodies sent with a multipart content type that the client EC-encodes as a whole.
    auto addRawPost = [&](const QString &role, const QString &path,
                          std::function<QJsonObject(RemoteTree &, const Params &)> handler) {
        service.routeRawPost(role, QRegularExpression::escape(path) + QStringLiteral("$"), treeHandler(path, std::move(handler)));
    };

    add(QStringLiteral("webapi"), QStringLiteral("GET"), QStringLiteral("/files"), [](RemoteTree &t, const Params &p) {
        // Counted before the refusal below, so a refused listing counts too. A scripted reply does
        // not, because this handler is then never entered.
        t.countListRequest();
        const QString cid = p.value(QStringLiteral("cid"), QStringLiteral("0"));
        // Such a folder is refused here with its own errno, while "/natsort/files.php" below lists
        // it without this check and without counting the request.
        if (t.natSortOnly(cid))
            return files::refusal(QStringLiteral("该目录需使用自然排序"), 20130827);
        return listing(t, p);
    });
    add(QStringLiteral("listing"), QStringLiteral("GET"), QStringLiteral("/natsort/files.php"),
        [](RemoteTree &t, const Params &p) { return listing(t, p); });
    // This path and the two below share search(), so the same query finds the same entries on
    // either host.
    add(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/ufile/search"),
        [](RemoteTree &t, const Params &p) { return search(t, p); });
    add(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/files/search"),
        [](RemoteTree &t, const Params &p) { return search(t, p); });
    add(QStringLiteral("webapi"), QStringLiteral("GET"), QStringLiteral("/files/search"),
        [](RemoteTree &t, const Params &p) { return search(t, p); });
    add(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/files/file"), [](RemoteTree &t, const Params &p) {
        const auto e = t.entry(p.value(QStringLiteral("file_id")));
        // The tree can still return an entry marked as recycled, so the flag has to be tested in
        // addition to the lookup.
        if (!e || e->recycled)
            return files::refusal(QStringLiteral("文件不存在"), 20009);
        QJsonObject o = ok();
        o.insert(QStringLiteral("data"), t.listedEntryJson(*e));
        return o;
    });
    add(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/files/folder_size"),
        [](RemoteTree &t, const Params &p) {
            const QString id = p.value(QStringLiteral("folder_id"));
            if (!t.isFolder(id))
                return files::refusal(QStringLiteral("目录不存在"), 20001);
            qint64 size = 0, count = 0;
            // Folders inside the subtree are visited as well, so "count" is the number of files
            // and folders together.
            for (const RemoteEntry &e : t.descendants(id, true)) {
                size += e.size;
                ++count;
            }
            QJsonObject o = ok();
            o.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("size"), size}, {QStringLiteral("count"), count}});
            return o;
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/ufile/update"),
        [](RemoteTree &t, const Params &p) {
            const QString id = p.value(QStringLiteral("file_id"));
            const QString name = p.value(QStringLiteral("file_name"));
            // Another entry of its folder has the name already (the entry itself may keep it).
            const auto entry = t.entry(id);
            // The clash is looked for only in the entry's own folder. For an unknown id there is
            // no folder to search, so the holder stays empty and rename() below fails, which gives
            // 20009 and not the name error.
            const auto holder = entry ? t.childNamed(entry->parentID, name, false) : std::nullopt;
            if (holder && *holder != id)
                return files::refusal(QStringLiteral("该名称已存在。"), 20004);
            return t.rename(id, name) ? ok() : files::refusal(QStringLiteral("文件不存在"), 20009);
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/folder/update"),
        [](RemoteTree &t, const Params &p) {
            const QString pid = p.value(QStringLiteral("pid"), QStringLiteral("0"));
            const QString name = p.value(QStringLiteral("name"));
            // The parent is checked first, then the empty name, then the clash, so a request with
            // several mistakes reports the first in that order. Nothing is created until all three
            // have passed.
            if (!t.isFolder(pid))
                return files::refusal(QStringLiteral("目录不存在"), 20001);
            if (name.isEmpty())
                return files::refusal(QStringLiteral("请输入文件夹名称"), 20003);
            if (t.nameTaken(pid, name))
                return files::refusal(QStringLiteral("该目录名称已存在。"), 20004);
            QJsonObject o = ok();
            // "cid" in the reply is the id of the new folder, not that of its parent.
            o.insert(QStringLiteral("cid"), t.addFolder(pid, name));
            o.insert(QStringLiteral("file_name"), name);
            return o;
        });
    // fid may list several identifiers separated by ","; every one must succeed.
    auto eachID = [](const Params &p, const std::function<bool(const QString &)> &action) {
        const QStringList ids = p.value(QStringLiteral("fid")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // An empty list counts as a failure: without an id nothing was done, and the caller
        // answers with its refusal.
        bool all = !ids.isEmpty();
        for (const QString &id : ids)
            all = action(id) && all;
        return all;
    };
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/files/copy"),
        [eachID](RemoteTree &t, const Params &p) {
            // The target has no default here, unlike in the folder creation above: a request
            // without pid passes an empty id on to copy().
            const QString pid = p.value(QStringLiteral("pid"));
            return eachID(p, [&](const QString &id) { return t.copy(id, pid).has_value(); })
                       ? ok()
                       : files::refusal(QStringLiteral("复制失败"), 20010);
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/files/move"),
        [eachID](RemoteTree &t, const Params &p) {
            const QString pid = p.value(QStringLiteral("pid"));
            return eachID(p, [&](const QString &id) { return t.move(id, pid); })
                       ? ok()
                       : files::refusal(QStringLiteral("移动失败"), 20011);
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/rb/delete"),
        [eachID](RemoteTree &t, const Params &p) {
            return eachID(p, [&](const QString &id) { return t.recycle(id); })
                       ? ok()
                       : files::refusal(QStringLiteral("删除失败"), 20012);
        });
    // ---- batch operations ----
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/ufile/copy"),
        [eachID](RemoteTree &t, const Params &p) {
            const QString pid = p.value(QStringLiteral("pid"));
            // Neither reply carries "state"; "errno" alone tells success from failure.
            return eachID(p, [&](const QString &id) { return t.copy(id, pid).has_value(); })
                       ? QJsonObject{{QStringLiteral("errno"), 0}}
                       : QJsonObject{{QStringLiteral("errno"), 20010}, {QStringLiteral("error"), QStringLiteral("复制失败")}};
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/ufile/move"),
        [](RemoteTree &t, const Params &p) {
            const QString to = p.value(QStringLiteral("to_cid"));
            // Starts as true, so unlike eachID an empty list is accepted. As there, a failing id
            // does not stop the remaining ones.
            bool all = true;
            for (const QString &id : p.value(QStringLiteral("ids")).split(QLatin1Char(','), Qt::SkipEmptyParts))
                all = t.move(id, to) && all;
            return all ? ok() : files::refusal(QStringLiteral("移动失败"), 20011);
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/rb/delete"),
        [](RemoteTree &t, const Params &p) {
            bool all = true;
            for (const QString &id : p.value(QStringLiteral("file_ids")).split(QLatin1Char(','), Qt::SkipEmptyParts))
                all = t.recycle(id) && all;
            return all ? ok() : files::refusal(QStringLiteral("删除失败"), 20012);
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/ufile/star"),
        [](RemoteTree &t, const Params &p) {
            // Any value other than "1", a missing one included, removes the star.
            const bool star = p.value(QStringLiteral("star")) == QLatin1String("1");
            bool all = true;
            for (const QString &id : p.value(QStringLiteral("ids")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                // One unknown id turns the reply into a refusal, but the known ids of the same
                // request are changed all the same.
                all = t.exists(id) && all;
                t.update(id, [&](RemoteEntry &e) { e.starred = star; });
            }
            return all ? ok() : files::refusal(QStringLiteral("文件不存在"), 20009);
        });
    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/files/label"),
        [](RemoteTree &t, const Params &p) {
            const QString id = p.value(QStringLiteral("fid"));
            if (!t.exists(id))
                return files::refusal(QStringLiteral("文件不存在"), 20009);
            // The sent list replaces the entry's labels as a whole; it is not added to them. An
            // empty value leaves no parts and so clears them.
            const QStringList labels = p.value(QStringLiteral("label")).split(QLatin1Char(','), Qt::SkipEmptyParts);
            t.update(id, [&](RemoteEntry &e) { e.labels = labels; });
            return ok();
        });
    // The label and remark requests of the file actions (webapi): "file_label", "file_desc" or both.
    add(QStringLiteral("webapi"), QStringLiteral("POST"), QStringLiteral("/files/edit"),
        [](RemoteTree &t, const Params &p) {
            const QString id = p.value(QStringLiteral("fid"));
            if (!t.exists(id))
                return files::refusal(QStringLiteral("文件不存在"), 20009);
            // What matters is whether a field was sent, not whether it has content: "file_desc="
            // empties the remark, while leaving the field out keeps the old one.
            if (!p.values.contains(QStringLiteral("file_label")) && !p.values.contains(QStringLiteral("file_desc")))
                return files::refusal(QStringLiteral("参数错误"), 990002);
            // Both fields are written within one update() call, each only if it was sent, so a
            // request for labels alone leaves the remark as it was.
            t.update(id, [&](RemoteEntry &e) {
                if (p.values.contains(QStringLiteral("file_label")))
                    e.labels = p.value(QStringLiteral("file_label")).split(QLatin1Char(','), Qt::SkipEmptyParts);
                if (p.values.contains(QStringLiteral("file_desc")))
                    e.description = p.value(QStringLiteral("file_desc"));
            });
            QJsonObject o = ok();
            if (p.values.contains(QStringLiteral("file_desc")))
                o.insert(QStringLiteral("file_description"), p.value(QStringLiteral("file_desc")));
            return o;
        });

    // ---- download address: M-encoded both ways, with the download cookie ----
    {
        std::weak_ptr<RemoteTree> weak = tree;
        // Registered directly and not through add(), whose handlers return only a JSON body and
        // cannot set the cookie. The tree lock and the scripted reply therefore have to be
        // repeated here.
        service.route(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/os_mac/ufile/downurl$"),
                      [weak, host = DownloadHost::of(service)](const httplib::Request &request,
                                                                                  httplib::Response &response) {
                          const auto t = weak.lock();
                          if (!t)
                              return;
                          const Params p(request);
                          if (files::answerScripted(*t, QStringLiteral("/os_mac/ufile/downurl"), response))
                              return;
                          // The "data" parameter is itself M-encoded JSON with the pick code
                          // inside, separate from any EC encoding of the whole body that Params
                          // has already undone.
                          const auto asked = mDecodeJson(*t, p.value(QStringLiteral("data")));
                          if (!asked) {
                              files::reply(p, response, files::refusal(QStringLiteral("参数错误"), 990002));
                              return;
                          }
                          const auto entry = t->entryByPickCode(asked->value(QStringLiteral("pickcode")).toString());
                          if (!entry || entry->isDirectory) {
                              // Written out by hand because this refusal names its text "msg",
                              // where files::refusal() uses "error".
                              files::reply(p, response, QJsonObject{{QStringLiteral("state"), false}, {QStringLiteral("errno"), 50003},
                                                                    {QStringLiteral("msg"), QStringLiteral("文件不存在")}});
                              return;
                          }
                          // A blocked file is not an error: the reply still has "state" true but
                          // an empty address, and the flags beside it tell the client the reason.
                          const bool blocked = entry->violation || entry->inReview;
                          const QString address = blocked ? QString()
                                                          : host->addressOf(entry->id);
                          // The outer object has a single member whose name is the entry's id, so
                          // a file with id "42" is answered as {"42": {"file_name": ..., "url":
                          // {...}}}.
                          const QJsonObject data{{entry->id,
                                                  QJsonObject{{QStringLiteral("file_name"), entry->name},
                                                              {QStringLiteral("url"),
                                                               QJsonObject{{QStringLiteral("url"), address},
                                                                           {QStringLiteral("is_violation"), entry->violation},
                                                                           {QStringLiteral("can_appeal"), entry->canAppeal},
                                                                           {QStringLiteral("is_inreview"), entry->inReview}}}}}};
                          // Set only after all refusals, so a failed request gets no cookie. The
                          // value is the pick code of this file.
                          response.set_header("Set-Cookie", "dl_token=" + entry->pickCode.toStdString() + "; Path=/");
                          QJsonObject o = ok();
                          // The inner object is M-encoded first; reply() then EC-encodes the whole
                          // answer as well if the request carried k_ec.
                          o.insert(QStringLiteral("data"), mEncodeJson(*t, data));
                          files::reply(p, response, o);
                      });
    }
    // Both paths use folderPage(); the last argument picks the folders (true) or the files (false)
    // of the same subtree.
    add(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/ufile/downfolders"),
        [](RemoteTree &t, const Params &p) { return folderPage(t, p, true); });
    add(QStringLiteral("proapi"), QStringLiteral("GET"), QStringLiteral("/os_mac/ufile/downfiles"),
        [](RemoteTree &t, const Params &p) { return folderPage(t, p, false); });

    // ---- video: the own road (multipart, M-encoded) and the shared road ----
    // The own road's multipart body arrives EC-encoded under its multipart content type: it is
    // read raw, EC-decoded by Params and then taken apart.
    VexoService *owner = &service;
    addRawPost(QStringLiteral("proapi"), QStringLiteral("/os_mac/video/play"),
        [owner](RemoteTree &t, const Params &p) {
            // The layers come off in order: Params has removed the EC encoding, multipartData()
            // cuts out the part, and mDecodeJson() undoes the M encoding. A missing part gives an
            // empty string, and what fails to decode ends in the refusal below.
            const auto asked = mDecodeJson(t, multipartData(p.rawBody));
            if (!asked)
                return files::refusal(QStringLiteral("参数错误"), 990002);
            const auto entry = t.entryByPickCode(asked->value(QStringLiteral("pickcode")).toString());
            if (!entry || entry->isDirectory)
                return files::refusal(QStringLiteral("视频不存在"), 50028);
            // The empty second argument stands where the shared road below passes its share id.
            const QByteArray play = videoStandin(*owner).playDataText(*entry, QString());
            // The play data is already text, so it is encoded as it is and not through
            // mEncodeJson(), which takes a JSON object.
            const auto encoded = codec::mEncode(play.toStdString(), t.mKey().toStdString());
            QJsonObject o = ok();
            o.insert(QStringLiteral("data"), encoded ? QString::fromStdString(*encoded) : QString());
            return o;
        });
    add(QStringLiteral("webapi"), QStringLiteral("GET"), QStringLiteral("/files/video"), [owner](RemoteTree &t, const Params &p) {
        // Two fields differ only in case: "errNo" stays 0 while "errno" carries the failure, so a
        // client must read the latter.
        const QJsonObject missing{{QStringLiteral("errNo"), 0}, {QStringLiteral("errno"), 50028}, {QStringLiteral("error"), QStringLiteral("视频不存在")}};
        const QString shareID = p.value(QStringLiteral("share_id"));
        const QString pickCode = p.value(QStringLiteral("pickcode"));
        // This road requires a share id, even for a file of the caller's own drive.
        if (shareID.isEmpty())
            return missing;
        QByteArray text;
        // A family member's share: the pick code is one of that member's drive, inside the share.
        if (const FamilyShareStandin &family = familyShareStandin(*owner); family.isMemberShare(shareID)) {
            // The lookup takes the share as well as the pick code, and a miss gets the same answer
            // as an unknown video.
            const auto shared = family.memberFileByPickCode(shareID, pickCode);
            if (!shared)
                return missing;
            text = videoStandin(*owner).memberPlayDataText(shared->entry, shareID);
        } else {
            // For any other share id the pick code is looked up in this service's own tree.
            const auto entry = t.entryByPickCode(pickCode);
            if (!entry)
                return missing;
            text = videoStandin(*owner).playDataText(*entry, shareID);
        }
        const QJsonDocument play = QJsonDocument::fromJson(text);
        // Text that does not parse to a JSON object is replaced by a bare success without play
        // data, so the reply is valid JSON in either case.
        return play.isObject() ? play.object() : QJsonObject{{QStringLiteral("state"), true}};
    });

    add(QStringLiteral("proapi"), QStringLiteral("POST"), QStringLiteral("/rb/clean"),
        [eachID](RemoteTree &t, const Params &p) {
            // Calls purge() where the delete paths above call recycle(), yet a failure gives the
            // same errno and message as theirs.
            return eachID(p, [&](const QString &id) { return t.purge(id); })
                       ? ok()
                       : files::refusal(QStringLiteral("删除失败"), 20012);
        });
}

} // namespace standin
