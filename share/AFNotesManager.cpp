// The notes client's life cycle, its cache, the request helpers and the readings (listing, search,
// category listing, detail).
#include "share/AFNotesManager.h"

#include "model/AFConstants.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "net/AFNetworkManager.h"
#include "platform/dispatch.h"
#include "platform/user_defaults.h"
#include "share/AFShareSharedInstances_p.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

// Reads the user's notes from the life host and keeps the latest listing in memory and in the
// preferences. A reading builds its parameters and goes through get to send, which turns the raw
// answer into an Outcome before the reading's handler sees it. Of the readings, only
// fetchNotesWithType, and the refresh built on it, changes m_notes; it then saves the cache and
// tells the delegate, while the others answer their completion alone. Two guards cover late
// callbacks: the weak copy of m_alive stops them once the client is gone, and the captured
// m_session keeps a reply from before a sign-out off the list.
Q_LOGGING_CATEGORY(lcNotes, "halvern.share.notes")

namespace {

const QString kListPath = QStringLiteral("/api/1.0/ios/1.0/life/glist");
const QString kSearchPath = QStringLiteral("/api/1.0/ios/1.0/life/search");
const QString kDetailPath = QStringLiteral("/api/1.0/ios/1.0/life/detail");

// The refresh: the first page of every type.
constexpr qint64 kAllTypes = 7;
constexpr qint64 kRefreshLimit = 30;
// fetchNotesByCategoryId sends this with a start of 0 and offers no later page, so it asks for no
// more than 100 notes of a category.
constexpr qint64 kCategoryLimit = 100;

} // namespace

std::shared_ptr<AFNotesManager> AFNotesManager::sharedManager()
{
    return afshare::notesManagerInstance().get([] { return std::make_shared<AFNotesManager>(); });
}

AFNotesManager::AFNotesManager()
{
    loadCachedNotes();
    // Another account must never start with this one's notes.
    std::weak_ptr<bool> alive = m_alive;
    auto &center = platform::NotificationCenter::defaultCenter();
    // Asks for delivery on the main queue, where m_notes is used, because the list has no lock.
    // The block holds a bare this, so it must test the token before it touches the client: a
    // notification may already be waiting when the client is destroyed.
    m_logoutObserver = platform::ObserverGuard(center,
                                               center.addObserver(AFUserDidLogoutNotification, nullptr,
                                                                  platform::DispatchQueue::main(),
                                                                  [this, alive](const platform::Notification &) {
                                                                      if (!alive.expired())
                                                                          userDidLogout();
                                                                  }));
}

AFNotesManager::~AFNotesManager()
{
    // Ends the observation first, then drops the only strong reference to the token. From there
    // on, each callback that holds a weak copy finds it expired and returns before using this.
    m_logoutObserver.reset();
    m_alive.reset();
}

// ---- the cache ----------------------------------------------------------------------------------

void AFNotesManager::loadCachedNotes()
{
    const QByteArray data = platform::UserDefaults::standardUserDefaults().dataForKey(AFCachedNotes);
    // No stored data is the normal state before the first listing and after a sign-out, so it is
    // not logged.
    if (data.isEmpty())
        return;
    std::optional<platform::Error> error;
    const auto notes = AFNotesFromArchivedValue(platform::unarchivedValue(data, AFNote::archiveClasses(), &error));
    if (!notes) {
        // The error can be unset here, since an archive may decode well and still have a root that
        // is not a list; the log text is then empty.
        qCWarning(lcNotes) << "[记事] 缓存的记事无法读取:" << (error ? error->localizedDescription : QString());
        return;
    }
    m_notes = *notes;
}

// Archives the whole list and replaces the stored value, so callers change m_notes first and call
// this afterwards.
void AFNotesManager::saveNotesToCache()
{
    std::optional<platform::Error> error;
    const QByteArray data = platform::archivedData(AFArchivableNotes(m_notes), &error);
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    if (data.isEmpty()) {
        // Better no cache than one that no longer matches the list.
        qCWarning(lcNotes) << "[记事] 记事列表无法归档:" << (error ? error->localizedDescription : QString());
        defaults.removeObject(AFCachedNotes);
    } else {
        defaults.setData(data, AFCachedNotes);
    }
    defaults.synchronize();
}

void AFNotesManager::userDidLogout()
{
    // Makes replies to earlier requests stale. A listing sent in session 0 that returns after this
    // line compares 0 with 1, so its page still reaches its completion but not the list or the
    // cache of the next account.
    ++m_session;
    // The delegate gets no call for this emptying.
    m_notes.clear();
    auto &defaults = platform::UserDefaults::standardUserDefaults();
    defaults.removeObject(AFCachedNotes);
    defaults.synchronize();
}

// ---- requests -----------------------------------------------------------------------------------

QString AFNotesManager::buildQueryString(const platform::QueryItems &parameters)
{
    return QString::fromLatin1(platform::formEncode(parameters));
}

void AFNotesManager::get(const QString &path, const platform::QueryItems &parameters, const QString &defaultMessage,
                         std::function<void(const Outcome &)> handler)
{
    const QString query = buildQueryString(parameters);
    // The question mark is added only when there is a query. A search for abc asks for
    // /api/1.0/ios/1.0/life/search?keyword=abc, while a call without parameters sends the bare
    // path.
    send(AFServiceHosts::address(AFServiceHosts::Role::Life, query.isEmpty() ? path : path + QLatin1Char('?') + query),
         QStringLiteral("GET"), std::nullopt, defaultMessage, std::move(handler));
}

void AFNotesManager::post(const QString &path, const QJsonObject &body, const QString &defaultMessage,
                          std::function<void(const Outcome &)> handler)
{
    send(AFServiceHosts::address(AFServiceHosts::Role::Life, path), QStringLiteral("POST"),
         QJsonDocument(body).toJson(QJsonDocument::Compact), defaultMessage, std::move(handler));
}

void AFNotesManager::send(const QString &address, const QString &method, const std::optional<QByteArray> &body,
                          const QString &defaultMessage, std::function<void(const Outcome &)> handler)
{
    AFNetworkManager::Headers headers;
    // An unset body marks a GET, which goes out without a content type; post always passes a body,
    // so its JSON is always labelled.
    if (body)
        headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    std::weak_ptr<bool> alive = m_alive;
    AFNetworkManager::sharedManager()->sendRequest(
        address, method, headers, body,
        [alive, defaultMessage, handler = std::move(handler)](const std::optional<QByteArray> &data,
                                                              const platform::OptionalError &error) {
            // Must come before the handler, since several handlers use a bare this. It also means
            // that a caller's completion is not called once the client has been destroyed.
            if (alive.expired())
                return;
            const Outcome outcome = AFNotesReply::read(data, error, defaultMessage);
            if (outcome.error)
                qCInfo(lcNotes).noquote() << "[记事]" << defaultMessage << outcome.error->domain << outcome.error->code
                                          << outcome.error->localizedDescription;
            handler(outcome);
        });
}

void AFNotesManager::tellDelegate(std::function<void(AFNotesManagerDelegate &)> call)
{
    // Both weak references are taken now, so the delegate told is the one set when the change
    // happened, even if setDelegate is called before the block runs. Locking it inside the block
    // keeps it alive for the length of the call.
    std::weak_ptr<AFNotesManagerDelegate> weakDelegate = m_delegate;
    std::weak_ptr<bool> alive = m_alive;
    platform::runOnMain([alive, weakDelegate, call = std::move(call)] {
        if (alive.expired())
            return;
        if (const auto delegate = weakDelegate.lock())
            call(*delegate);
    });
}

AFNoteList AFNotesManager::notesOfList(const QJsonObject &data)
{
    AFNoteList notes;
    // A reply without a "list" array gives no notes. An item that is not an object is not skipped:
    // it is parsed as an empty object, so the result has as many notes as the array has items.
    for (const QJsonValue &item : data.value(QLatin1String("list")).toArray())
        notes << parseNoteFromDictionary(item.toObject());
    return notes;
}

// ---- readings -----------------------------------------------------------------------------------

void AFNotesManager::fetchNotesWithType(qint64 type, qint64 start, qint64 limit, ListCompletion completion)
{
    const platform::QueryItems parameters{{QStringLiteral("type"), QString::number(type)},
                                          {QStringLiteral("start"), QString::number(start)},
                                          {QStringLiteral("limit"), QString::number(limit)},
                                          {QStringLiteral("msg_note"), QStringLiteral("1")},
                                          {QStringLiteral("only_public"), QStringLiteral("0")}};
    get(kListPath, parameters, QStringLiteral("获取记事列表失败"),
        [this, start, completion, session = m_session](const Outcome &reply) {
            if (!reply.ok) {
                if (completion)
                    completion({}, 0, reply.error);
                return;
            }
            // Parsed before the session check because the completion receives the page even when
            // the list may no longer take it.
            const AFNoteList page = notesOfList(reply.data);
            if (isCurrentSession(session)) {
                // Later pages are appended without comparing identifiers or positions, so callers
                // should ask for them in order and once each: after start 0 with limit 30 comes
                // start 30. Asking for start 30 twice would list those notes twice.
                if (start == 0)
                    m_notes = page;
                else
                    m_notes += page;
                saveNotesToCache();
                tellDelegate([this, page](AFNotesManagerDelegate &d) { d.notesManagerDidUpdateNotesList(this, page); });
            }
            // Outside the session check, so a caller is answered even after a sign-out. The total
            // is the reply's own "count", not the size of this page.
            if (completion)
                completion(page, AFReplyValue::integerValue(reply.data.value(QLatin1String("count"))), std::nullopt);
        });
}

void AFNotesManager::refreshNotesWithCompletion(BoolCompletion completion)
{
    // Starting at 0 makes this replace the whole list, including pages appended earlier. The
    // completion learns only of success; the notes themselves are found in notes() or through the
    // delegate.
    fetchNotesWithType(kAllTypes, 0, kRefreshLimit,
                       [completion](const AFNoteList &, qint64, const platform::OptionalError &error) {
                           if (completion)
                               completion(!error, error);
                       });
}

void AFNotesManager::searchNotesWithKeyword(const QString &keyword, NotesCompletion completion)
{
    get(kSearchPath, {{QStringLiteral("keyword"), keyword}}, QStringLiteral("搜索记事失败"),
        [completion](const Outcome &reply) {
            // Needs neither this nor the session, because nothing found here enters m_notes. A
            // failure hands over an empty list along with the error, so an empty list alone does
            // not tell a failure from a search without hits.
            if (completion)
                completion(reply.ok ? notesOfList(reply.data) : AFNoteList(), reply.error);
        });
}

void AFNotesManager::fetchNotesByCategoryId(const QString &categoryId, NotesCompletion completion)
{
    const platform::QueryItems parameters{{QStringLiteral("category_id"), categoryId},
                                          {QStringLiteral("start"), QStringLiteral("0")},
                                          {QStringLiteral("limit"), QString::number(kCategoryLimit)}};
    get(kListPath, parameters, QStringLiteral("获取分类记事失败"), [completion](const Outcome &reply) {
        if (completion)
            completion(reply.ok ? notesOfList(reply.data) : AFNoteList(), reply.error);
    });
}

void AFNotesManager::fetchNoteDetail(const QString &noteId, NoteCompletion completion)
{
    get(kDetailPath, {{QStringLiteral("note_id"), noteId}}, QStringLiteral("获取记事详情失败"),
        [completion](const Outcome &reply) {
            // The reply's data is the note object itself, not a "list" of one. The completion gets
            // a null note on failure and must test it before use.
            if (completion)
                completion(reply.ok ? parseNoteFromDictionary(reply.data) : nullptr, reply.error);
        });
}
