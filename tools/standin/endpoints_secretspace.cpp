// The secret space's hidden-file list and the diary on the note host, per user of a live session:
//
//   GET  secret  /api/files/hidden   X-Secret-Token → data.files: the tree's hidden items
//   GET  note    /diary/list         offset, limit, X-Secret-Token → data.list (newest first), data.count
//   POST note    /diary/add          {title, content, ...} → data.diary_id
//   POST note    /diary/update       {diary_id, ...} → the given members replace the stored ones
//   POST note    /diary/delete       {diary_id}
//   GET  note    /diary/detail       diary_id, X-Secret-Token → data: the entry
//   GET  note    /diary/search       keyword, X-Secret-Token → data.list: entries whose title or
//                                    content holds the keyword
//
// The reading requests need the user's current secret token (of the JSON key check); without a
// live session or with another token they answer state false with errno 40102.
#include "tools/standin/text_util.h"
#include "tools/standin/endpoints_auth.h"
#include "tools/standin/endpoints_hidden.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>

namespace standin {

namespace {

// Sent both for a missing session and for a wrong secret token, so a client can tell the two apart
// only by the message.
constexpr qint64 kNoToken = 40102;

QJsonObject secretSpaceRefused(const QString &message, qint64 errorNumber = 0)
{
    QJsonObject o{{QStringLiteral("state"), false}, {QStringLiteral("error"), message}};
    if (errorNumber)
        o.insert(QStringLiteral("errno"), errorNumber);
    return o;
}

// Undefined marks a reply without data, which keeps it apart from a JSON null, which would be sent
// as data.
QJsonObject secretSpaceAccepted(const QJsonValue &data = QJsonValue::Undefined)
{
    QJsonObject o{{QStringLiteral("state"), true}};
    if (!data.isUndefined())
        o.insert(QStringLiteral("data"), data);
    return o;
}

struct Diaries {
    std::mutex mutex;
    QHash<QString, QList<QJsonObject>> byUser; // newest first
    // One counter for all users, raised before use, so the first diary gets "5001" and no two
    // users share an ID.
    qint64 nextID = 5000;
};

} // namespace

void installSecretSpaceEndpoints(VexoService &service)
{
    // After this function only the diary handlers own the diaries, through their captured
    // pointers, so the entries last as long as the routes and a new installation starts empty.
    auto diaries = std::make_shared<Diaries>();
    std::weak_ptr<RemoteTree> weakTree = RemoteTree::of(service);
    VexoService *serviceRef = &service;
    // Session asks only for a signed-in user; Token also asks for an accepted secret token of that
    // user. Here the reading routes use Token and the writing ones Session.
    enum class Needs { Session, Token };
    using Handler = std::function<QJsonObject(const files::Params &, const QString &userID)>;
    // Wraps each handler in the common checks: the session first, because the token is checked
    // against its user, then the token where needed, then the handler, whose object becomes the
    // reply. Handlers therefore receive the ID of a signed-in user and check neither themselves.
    const auto route = [serviceRef](const QString &role, const QString &method, const QString &path, Needs needs, Handler handler) {
        serviceRef->route(role, method, QRegularExpression::escape(path) + QStringLiteral("$"),
                          [serviceRef, needs, handler](const httplib::Request &request, httplib::Response &response) {
                              const files::Params params(request);
                              const auto user = authStandin(*serviceRef).userForCookieHeader(
                                  QString::fromStdString(request.get_header_value("Cookie")));
                              if (!user) {
                                  files::reply(params, response, secretSpaceRefused(QStringLiteral("未登录"), kNoToken));
                                  return;
                              }
                              const QString token = QString::fromStdString(request.get_header_value("X-Secret-Token"));
                              if (needs == Needs::Token && !hiddenModeStandin(*serviceRef).acceptsSecretToken(user->userID, token)) {
                                  files::reply(params, response, secretSpaceRefused(QStringLiteral("请先进行安全验证"), kNoToken));
                                  return;
                              }
                              files::reply(params, response, handler(params, user->userID));
                          });
    };
    // A body that is not valid JSON, or not an object, comes back as an empty object rather than
    // an error; /diary/add then refuses it as having no content.
    const auto body = [](const files::Params &params) { return QJsonDocument::fromJson(params.rawBody).object(); };

    route(QStringLiteral("secret"), QStringLiteral("GET"), QStringLiteral("/api/files/hidden"), Needs::Token,
          [weakTree](const files::Params &, const QString &) {
              const auto tree = weakTree.lock();
              QJsonArray hidden;
              if (tree) {
                  // Walks everything below "0" and keeps the flagged entries; the user ID plays no
                  // part in the selection. If the tree has gone, the reply is an empty list with
                  // state true.
                  for (const RemoteEntry &e : tree->descendants(QStringLiteral("0")))
                      if (e.hidden)
                          hidden.append(tree->listedEntryJson(e));
              }
              return secretSpaceAccepted(QJsonObject{{QStringLiteral("files"), hidden}});
          });
    route(QStringLiteral("note"), QStringLiteral("GET"), QStringLiteral("/diary/list"), Needs::Token,
          [diaries](const files::Params &p, const QString &userID) {
              std::lock_guard lock(diaries->mutex);
              // The reference is into the shared map, so it is good only while the lock is held;
              // operator[] adds an empty list for a user without diaries.
              const QList<QJsonObject> &all = diaries->byUser[userID];
              const qint64 offset = std::max<qint64>(0, p.integer(QStringLiteral("offset")));
              const qint64 limit = std::clamp<qint64>(p.integer(QStringLiteral("limit"), 20), 1, 1000);
              QJsonArray list;
              for (qint64 i = offset; i < all.size() && i < offset + limit; ++i)
                  list.append(all.at(i));
              return secretSpaceAccepted(QJsonObject{{QStringLiteral("list"), list}, {QStringLiteral("count"), qint64(all.size())}});
          });
    route(QStringLiteral("note"), QStringLiteral("POST"), QStringLiteral("/diary/add"), Needs::Session,
          [diaries, body](const files::Params &p, const QString &userID) {
              QJsonObject entry = body(p);
              // One of the two is enough. toString gives an empty string for a missing or
              // non-string value, so a numeric title does not count as content.
              if (entry.value(QLatin1String("title")).toString().isEmpty() && entry.value(QLatin1String("content")).toString().isEmpty())
                  return secretSpaceRefused(QStringLiteral("日记内容不能为空"));
              std::lock_guard lock(diaries->mutex);
              const QString id = QString::number(++diaries->nextID);
              // Overwrites a diary_id the client may have sent. The stored ID is a string, which
              // the lookups below rely on, as toString on a number would be empty.
              entry.insert(QStringLiteral("diary_id"), id);
              // Prepending keeps the list newest first, the order /diary/list pages through.
              diaries->byUser[userID].prepend(entry);
              return secretSpaceAccepted(QJsonObject{{QStringLiteral("diary_id"), id}});
          });
    route(QStringLiteral("note"), QStringLiteral("POST"), QStringLiteral("/diary/update"), Needs::Session,
          [diaries, body](const files::Params &p, const QString &userID) {
              const QJsonObject change = body(p);
              const QString id = identifierOf(change.value(QLatin1String("diary_id")));
              std::lock_guard lock(diaries->mutex);
              // Iterates by reference so that the merge changes the stored entry in place; its
              // position in the list does not change.
              for (QJsonObject &entry : diaries->byUser[userID]) {
                  if (entry.value(QLatin1String("diary_id")).toString() != id)
                      continue;
                  // Members absent from the request survive: {"diary_id": "5001", "title": "x"}
                  // changes the title and leaves the content. diary_id is written back as the
                  // string so later lookups still match.
                  for (auto it = change.begin(); it != change.end(); ++it)
                      entry.insert(it.key(), it.key() == QLatin1String("diary_id") ? QJsonValue(id) : it.value());
                  return secretSpaceAccepted();
              }
              return secretSpaceRefused(QStringLiteral("日记不存在"));
          });
    route(QStringLiteral("note"), QStringLiteral("POST"), QStringLiteral("/diary/delete"), Needs::Session,
          [diaries, body](const files::Params &p, const QString &userID) {
              const QString id = identifierOf(body(p).value(QLatin1String("diary_id")));
              std::lock_guard lock(diaries->mutex);
              // removeIf returns how many entries went, and 0 becomes the not-found refusal.
              const auto removed = diaries->byUser[userID].removeIf(
                  [&](const QJsonObject &entry) { return entry.value(QLatin1String("diary_id")).toString() == id; });
              return removed ? secretSpaceAccepted() : secretSpaceRefused(QStringLiteral("日记不存在"));
          });
    route(QStringLiteral("note"), QStringLiteral("GET"), QStringLiteral("/diary/detail"), Needs::Token,
          [diaries](const files::Params &p, const QString &userID) {
              const QString id = p.value(QStringLiteral("diary_id"));
              std::lock_guard lock(diaries->mutex);
              // Only the user's own list is searched, so another user's ID is answered as not
              // found.
              for (const QJsonObject &entry : diaries->byUser[userID])
                  if (entry.value(QLatin1String("diary_id")).toString() == id)
                      return secretSpaceAccepted(entry);
              return secretSpaceRefused(QStringLiteral("日记不存在"));
          });
    route(QStringLiteral("note"), QStringLiteral("GET"), QStringLiteral("/diary/search"), Needs::Token,
          [diaries](const files::Params &p, const QString &userID) {
              const QString keyword = p.value(QStringLiteral("keyword"));
              std::lock_guard lock(diaries->mutex);
              QJsonArray list;
              for (const QJsonObject &entry : diaries->byUser[userID]) {
                  // contains is true for an empty keyword, so without the first test an empty
                  // search would return every diary of the user. The match is case-sensitive, and
                  // the result is not paged.
                  if (!keyword.isEmpty()
                      && (entry.value(QLatin1String("title")).toString().contains(keyword)
                          || entry.value(QLatin1String("content")).toString().contains(keyword)))
                      list.append(entry);
              }
              return secretSpaceAccepted(QJsonObject{{QStringLiteral("list"), list}});
          });
}

} // namespace standin
