// The backup side of the stand-in service (see endpoints_backup.h).
#include "tools/standin/endpoints_backup.h"

#include "tools/standin/endpoints_auth.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"

#include <httplib.h>

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <mutex>

// Answers contact book, folder record and photo library requests from memory, with separate data
// for each user. installBackupEndpoints makes one BackupImpl, lets it register its routes and
// keeps it in the service's state, where backupStandin finds it again so that other code can fill
// or read the same data directly. A request goes through the wrapper built in route, which tries a
// scripted reply, then turns the session cookie into a user, and then calls the handler for the
// path. Handlers and direct methods share m_users under m_mutex. The vCard, CSV and multipart
// helpers work on their arguments alone and run outside that lock.
Q_DECLARE_METATYPE(std::shared_ptr<standin::BackupStandin>)

namespace standin {

namespace {

const QString kBackupStateKey = QStringLiteral("backup");
const QString kContactsPath = QStringLiteral("/app/1.1/web/1.2/snapshot/web_get_contacts");
const QString kAddContactPath = QStringLiteral("/app/1.1/web/1.2/upload/web_add_contact");
const QString kExportPath = QStringLiteral("/app/1.1/web/1.2/contact/export");
const QString kImportPath = QStringLiteral("/app/1.1/web/1.2/contact/import");
const QString kRecordsPath = QStringLiteral("/app/1.0/backup/folder/records");
const QString kAddRecordPath = QStringLiteral("/app/1.0/backup/folder/add_record");
const QString kPhotosPath = QStringLiteral("/app/photo/list");
const QString kAlbumsPath = QStringLiteral("/app/photo/album/list");
const QString kAddPhotoPath = QStringLiteral("/app/photo/album/add_photo");

// The two envelopes.
enum class Style { Contacts, Photo };

// The style changes only the JSON type of "state": the number 1 for Contacts, the boolean true for
// Photo. A client that checks the type as well as the value needs the right one, so each handler
// must pass the style its route was registered with.
QJsonObject success(Style style, const QJsonObject &data)
{
    return {{QStringLiteral("state"), style == Style::Contacts ? QJsonValue(1) : QJsonValue(true)}, {QStringLiteral("data"), data}};
}

QJsonObject refusal(Style style, int code, const QString &text)
{
    if (style == Style::Contacts)
        return {{QStringLiteral("state"), 0}, {QStringLiteral("code"), code}, {QStringLiteral("message"), text}};
    return {{QStringLiteral("state"), false}, {QStringLiteral("errno"), code}, {QStringLiteral("error"), text}};
}

// vCard labels of the contact book's label texts, and back.
const QList<QPair<QString, QString>> kLabels{
    {QStringLiteral("手机"), QStringLiteral("CELL")}, {QStringLiteral("住宅"), QStringLiteral("HOME")},
    {QStringLiteral("工作"), QStringLiteral("WORK")}, {QStringLiteral("主要"), QStringLiteral("MAIN")},
    {QStringLiteral("传真"), QStringLiteral("FAX")},  {QStringLiteral("其他"), QStringLiteral("OTHER")},
};

// The backslash has to be replaced first. Each later step adds backslashes of its own, and a
// backslash pass after them would double those too: "a,b" becomes "a\,b" in this order, but would
// end as "a\\,b" in the other.
QString vCardEscaped(QString text)
{
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char(','), QLatin1String("\\,"))
        .replace(QLatin1Char(';'), QLatin1String("\\;")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
}

// Quotes a field only when a comma, a quote or a newline in it would break the row, and doubles
// the quotes inside: say "hi" becomes "say ""hi""", while plain text comes back unchanged.
QString csvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + text.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Gives an empty array when the contact has no "property" object or no such key, so the exporters
// can loop over the result without checking. A contact that came in through importedCSV, for
// example, has no "property" at all.
QJsonArray labelled(const QJsonObject &contact, const QString &key)
{
    return contact.value(QStringLiteral("property")).toObject().value(key).toArray();
}

// Writes one card per contact, in list order, with CRLF line ends. Each "tel" and "email" entry
// gets a line of its own, so a contact with two numbers gives two TEL lines, and a contact without
// either still gives a card with N and FN.
QByteArray exportVCards(const QList<QJsonObject> &contacts)
{
    QString out;
    for (const QJsonObject &c : contacts) {
        const QJsonObject name = c.value(QStringLiteral("name")).toObject();
        const QString first = name.value(QStringLiteral("first")).toString();
        const QString last = name.value(QStringLiteral("last")).toString();
        out += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\n");
        // The two-argument form of arg fills both places in one pass. With two chained calls, a
        // last name that contains "%2" would have the first name put into it.
        out += QStringLiteral("N:%1;%2;;;\r\n").arg(vCardEscaped(last), vCardEscaped(first));
        // trimmed drops the space left at one end when the first or last name is missing, so a
        // contact with only the last name "Li" gets "FN:Li".
        out += QStringLiteral("FN:%1\r\n").arg(vCardEscaped((first + QLatin1Char(' ') + last).trimmed()));
        for (const auto &[key, property] : {std::pair{QStringLiteral("tel"), QStringLiteral("TEL")},
                                            std::pair{QStringLiteral("email"), QStringLiteral("EMAIL")}}) {
            for (const QJsonValue &v : labelled(c, key)) {
                const QJsonObject entry = v.toObject();
                QString type;
                // A label found in kLabels adds its TYPE, so a "手机" number is written as
                // "TEL;TYPE=CELL:" and the value. A label that isn't in the list, or is empty as
                // after an import, leaves the type out and the line starts with plain "TEL:".
                for (const auto &[text, vcard] : kLabels) {
                    if (text == entry.value(QStringLiteral("label")).toString())
                        type = QStringLiteral(";TYPE=") + vcard;
                }
                out += property + type + QLatin1Char(':') + vCardEscaped(entry.value(QStringLiteral("value")).toString()) + QStringLiteral("\r\n");
            }
        }
        out += QStringLiteral("END:VCARD\r\n");
    }
    return out.toUtf8();
}

// Always writes the header row, even for an empty contact book, since importedCSV skips the first
// line unread. A contact is one row however many numbers it has: they are joined by spaces inside
// the one "tel" column, and the addresses likewise in "email".
QByteArray exportCSV(const QList<QJsonObject> &contacts)
{
    QString out = QStringLiteral("first,last,tel,email\r\n");
    for (const QJsonObject &c : contacts) {
        const QJsonObject name = c.value(QStringLiteral("name")).toObject();
        QStringList tels, emails;
        for (const QJsonValue &v : labelled(c, QStringLiteral("tel")))
            tels << v.toObject().value(QStringLiteral("value")).toString();
        for (const QJsonValue &v : labelled(c, QStringLiteral("email")))
            emails << v.toObject().value(QStringLiteral("value")).toString();
        out += QStringList{csvField(name.value(QStringLiteral("first")).toString()), csvField(name.value(QStringLiteral("last")).toString()),
                           csvField(tels.join(QLatin1Char(' '))), csvField(emails.join(QLatin1Char(' ')))}
                   .join(QLatin1Char(','))
               + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

// The contacts of an imported vCard file: one per BEGIN:VCARD, with FN or N and the numbers and
// addresses as they stand (the service keeps what it can read, it does not judge the cards).
QList<QJsonObject> importedVCards(const QByteArray &file)
{
    QList<QJsonObject> contacts;
    // Holds a value only between BEGIN:VCARD and END, and the branches below test it, so lines
    // outside a card are ignored. A card is added to the result at its END line alone: one that is
    // cut off by the end of the file, or by another BEGIN, is dropped.
    std::optional<QJsonObject> card;
    QJsonArray tels, emails;
    for (QByteArray line : file.split('\n')) {
        // The file is split at "\n", so this also takes off the "\r" that a CRLF file leaves at
        // the end of each line.
        line = line.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        // Reduces the part before the colon to the bare property name by cutting the parameters
        // and then any group prefix: "item1.tel;type=cell" becomes "item1.tel", then "tel", then
        // "TEL". The comparisons below rely on the upper case.
        QString name = QString::fromUtf8(line.left(colon)).section(QLatin1Char(';'), 0, 0).section(QLatin1Char('.'), -1).toUpper();
        const QString value = QString::fromUtf8(line.mid(colon + 1));
        if (name == QLatin1String("BEGIN") && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            card.emplace();
            // The two arrays live outside the card, so they must be emptied here, or the numbers
            // of one card would show up in the next.
            tels = emails = QJsonArray();
        } else if (card && name == QLatin1String("END")) {
            card->insert(QStringLiteral("property"), QJsonObject{{QStringLiteral("tel"), tels}, {QStringLiteral("email"), emails}});
            contacts << *card;
            card.reset();
        } else if (card && name == QLatin1String("FN") && !card->contains(QStringLiteral("name"))) {
            card->insert(QStringLiteral("name"), QJsonObject{{QStringLiteral("first"), value}});
        } else if (card && name == QLatin1String("N")) {
            // N lists the last name before the first: "N:Doe;Ann;;;" gives last "Doe" and first
            // "Ann". The fields after these two are not kept.
            card->insert(QStringLiteral("name"), QJsonObject{{QStringLiteral("last"), value.section(QLatin1Char(';'), 0, 0)},
                                                             {QStringLiteral("first"), value.section(QLatin1Char(';'), 1, 1)}});
        } else if (card && (name == QLatin1String("TEL") || name == QLatin1String("EMAIL"))) {
            (name == QLatin1String("TEL") ? tels : emails).append(QJsonObject{{QStringLiteral("label"), QString()}, {QStringLiteral("value"), value}});
        }
    }
    return contacts;
}

// Makes one contact per non-empty line after the first, taking column 0 as the first name and
// column 1 as the last, the order in which exportCSV writes them. Any further columns are not
// read.
QList<QJsonObject> importedCSV(const QByteArray &file)
{
    QList<QJsonObject> contacts;
    const QList<QByteArray> lines = file.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i).trimmed());
        if (line.isEmpty())
            continue;
        contacts << QJsonObject{{QStringLiteral("name"), QJsonObject{{QStringLiteral("first"), line.section(QLatin1Char(','), 0, 0)},
                                                                     {QStringLiteral("last"), line.section(QLatin1Char(','), 1, 1)}}}};
    }
    return contacts;
}

// The parts of a multipart body by name ("file", "format").
QHash<QString, QByteArray> multipartParts(const QByteArray &body, const QByteArray &contentType)
{
    QHash<QString, QByteArray> parts;
    const qsizetype at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    // In the body each boundary is preceded by two dashes, which the content type does not show.
    // The 9 is the length of "boundary=".
    const QByteArray delimiter = "--" + contentType.mid(at + 9).trimmed();
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        const qsizetype start = position + delimiter.size();
        // Two more dashes right after the delimiter mark the closing one, so no part follows.
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", start);
        // The CRLF before a delimiter belongs to the delimiter, not to the content. Searching for
        // it together with the delimiter keeps it out of the part, so a file comes out with
        // exactly the bytes that were sent.
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (headersEnd < 0 || next < 0 || headersEnd > next)
            break;
        static const QRegularExpression nameField(QStringLiteral("name=\"([^\"]*)\""));
        const auto match = nameField.match(QString::fromUtf8(body.mid(start, headersEnd - start)));
        // The 4 is the length of the blank line's "\r\n\r\n". With headersEnd at 60 and next at
        // 100, the content is the 36 bytes from 64 to 99.
        if (match.hasMatch())
            parts.insert(match.captured(1), body.mid(headersEnd + 4, next - headersEnd - 4));
        // Steps over the CRLF so that position stands on the delimiter itself, as it did after the
        // first search.
        position = next + 2;
    }
    return parts;
}

// One user's data, with each list in the order of adding. An entry in m_users appears when
// operator[] first touches it. Methods that read through value() get an empty one for an unknown
// user and leave the map as it is.
struct BackupUserData {
    QList<QJsonObject> contacts;
    QList<QByteArray> importedFiles;
    QList<QJsonObject> records;
    QList<QJsonObject> photos;
    QList<QJsonObject> albums;              // {"album_id", "name"}
    QHash<QString, QStringList> albumPhotos; // album id → photo ids
};

// The routes capture a plain this pointer, so the object has to live as long as the service can
// call them. m_mutex guards m_users and m_nextID and is not recursive: a method that already holds
// it must call addContactLocked, because addContact or contacts would lock it again and hang.
class BackupImpl final : public BackupStandin {
public:
    QList<QJsonObject> contacts(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).contacts;
    }

    QString addContact(const QString &userID, QJsonObject contact) override
    {
        std::lock_guard lock(m_mutex);
        return addContactLocked(userID, std::move(contact));
    }

    QList<QByteArray> importedFiles(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).importedFiles;
    }

    QList<QJsonObject> folderRecords(const QString &userID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).records;
    }

    // An "id" that the photo brings along is kept and not compared with those already there, so a
    // caller that sets its own must keep them distinct. addPhotosToAlbum finds photos by this
    // "id".
    QString addPhoto(const QString &userID, QJsonObject photo) override
    {
        std::lock_guard lock(m_mutex);
        if (!photo.contains(QStringLiteral("id")))
            photo.insert(QStringLiteral("id"), QStringLiteral("p%1").arg(++m_nextID));
        m_users[userID].photos << photo;
        return photo.value(QStringLiteral("id")).toString();
    }

    QString addAlbum(const QString &userID, const QString &name) override
    {
        std::lock_guard lock(m_mutex);
        const QString id = QStringLiteral("a%1").arg(++m_nextID);
        m_users[userID].albums << QJsonObject{{QStringLiteral("album_id"), id}, {QStringLiteral("name"), name}};
        return id;
    }

    QStringList albumPhotos(const QString &userID, const QString &albumID) const override
    {
        std::lock_guard lock(m_mutex);
        return m_users.value(userID).albumPhotos.value(albumID);
    }

    void install(VexoService &service);

private:
    using Handler = std::function<void(const QString &userID, const files::Params &, const httplib::Request &, httplib::Response &)>;
    void route(const QString &role, const QString &method, const QString &path, Style style, const Handler &handler, bool raw = false);

    // Requires m_mutex to be held by the caller. This lets importContacts add a whole file, and
    // updateContacts add and remove, within a single lock. An "id" already in the contact is kept.
    QString addContactLocked(const QString &userID, QJsonObject contact)
    {
        if (!contact.contains(QStringLiteral("id")))
            contact.insert(QStringLiteral("id"), QString::number(++m_nextID));
        m_users[userID].contacts << contact;
        return contact.value(QStringLiteral("id")).toString();
    }

    void listContacts(const QString &userID, const files::Params &params, httplib::Response &response);
    void updateContacts(const QString &userID, const files::Params &params, httplib::Response &response);
    void exportContacts(const QString &userID, const files::Params &params, httplib::Response &response);
    void importContacts(const QString &userID, const files::Params &params, const httplib::Request &request,
                        httplib::Response &response);
    void listRecords(const QString &userID, const files::Params &params, httplib::Response &response);
    void addRecord(const QString &userID, const files::Params &params, httplib::Response &response);
    void listPhotos(const QString &userID, const files::Params &params, httplib::Response &response);
    void listAlbums(const QString &userID, const files::Params &params, httplib::Response &response);
    void addPhotosToAlbum(const QString &userID, const files::Params &params, httplib::Response &response);

    mutable std::mutex m_mutex;
    VexoService *m_service = nullptr;
    // Weak, so this object does not keep the tree alive. Once the tree is gone, route skips the
    // scripted replies and serves requests as usual.
    std::weak_ptr<RemoteTree> m_tree;
    QHash<QString, BackupUserData> m_users;
    // One counter for all users and kinds of item, raised before use. The kinds differ by prefix:
    // "p" for photos, "a" for albums, "r" for records and none for contacts. On a new object,
    // addPhoto followed by addAlbum gives "p7001" and "a7002".
    qint64 m_nextID = 7000;
};

// Wraps a handler with the steps common to all paths and registers it. With raw set, method is not
// used, since routeRawPost takes only the role and the pattern. The wrapper copies path, style and
// handler because it runs long after this call has returned.
void BackupImpl::route(const QString &role, const QString &method, const QString &path, Style style, const Handler &handler, bool raw)
{
    auto wrapped = [this, path, style, handler](const httplib::Request &request, httplib::Response &response) {
        // Comes before the session check, so a scripted reply is sent even to a request that has
        // no login.
        if (const auto tree = m_tree.lock(); tree && files::answerScripted(*tree, path, response))
            return;
        const files::Params params(request);
        const auto user = authStandin(*m_service).userForCookieHeader(QString::fromStdString(request.get_header_value("Cookie")));
        if (!user)
            return files::reply(params, response, refusal(style, 990001, QStringLiteral("未登录")));
        handler(user->userID, params, request, response);
    };
    // The paths contain dots, as in "1.1", which an unescaped pattern would match with any
    // character. The "$" ties the match to the end of the path.
    const QString pattern = QRegularExpression::escape(path) + QStringLiteral("$");
    if (raw)
        m_service->routeRawPost(role, pattern, wrapped);
    else
        m_service->route(role, method, pattern, wrapped);
}

// Filters first and pages afterwards, so "count" is the number of all matches and not of those on
// the page. With 45 matches, start 40 and limit 20, the page holds items 40 to 44 and the count is
// 45. A start past the end gives an empty page, and a limit of 0 is raised to 1.
void BackupImpl::listContacts(const QString &userID, const files::Params &params, httplib::Response &response)
{
    const QString keyword = params.value(QStringLiteral("kw"));
    const qint64 start = std::max<qint64>(0, params.integer(QStringLiteral("start")));
    const qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("limit"), 20), 1, 1000);
    QList<QJsonObject> matches;
    {
        std::lock_guard lock(m_mutex);
        for (const QJsonObject &c : m_users.value(userID).contacts) {
            // Searches the contact's compact JSON as one text, which covers names, numbers and
            // addresses in a single test that ignores case.
            if (keyword.isEmpty() || QString::fromUtf8(QJsonDocument(c).toJson(QJsonDocument::Compact)).contains(keyword, Qt::CaseInsensitive))
                matches << c;
        }
    }
    QJsonArray page;
    for (qint64 i = start; i < std::min<qint64>(matches.size(), start + limit); ++i)
        page.append(matches.at(i));
    files::reply(params, response, success(Style::Contacts, {{QStringLiteral("contact"), page}, {QStringLiteral("count"), matches.size()}}));
}

// An "add" goes on to the "del" step too, so a client can replace a contact in one request by
// sending the new data and the old id. Both steps run under one lock, so other readers never see
// the book between them. All refusals are returned before anything is changed.
void BackupImpl::updateContacts(const QString &userID, const files::Params &params, httplib::Response &response)
{
    const QString action = params.value(QStringLiteral("action"));
    if (action.isEmpty())
        return files::reply(params, response, refusal(Style::Contacts, 4000, QStringLiteral("缺少操作")));
    std::lock_guard lock(m_mutex);
    QString id;
    if (action == QLatin1String("add")) {
        const QJsonDocument data = QJsonDocument::fromJson(params.value(QStringLiteral("data")).toUtf8());
        if (!data.isObject())
            return files::reply(params, response, refusal(Style::Contacts, 4001, QStringLiteral("联系人数据无效")));
        QJsonObject contact = data.object();
        // Drops an id sent by the client so that addContactLocked gives a new one. Otherwise a
        // copied contact would share the id of its original, and deleting one would remove both.
        contact.remove(QStringLiteral("id"));
        if (params.values.contains(QStringLiteral("group_id")))
            contact.insert(QStringLiteral("group_id"), params.value(QStringLiteral("group_id")));
        id = addContactLocked(userID, contact);
    } else if (action != QLatin1String("delete")) {
        return files::reply(params, response, refusal(Style::Contacts, 4002, QStringLiteral("未知操作")));
    }
    const QStringList removed = params.value(QStringLiteral("del")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Ids that match no contact are passed over, and an empty "del" removes nothing. After a plain
    // "delete", the reply's "id" is empty.
    m_users[userID].contacts.removeIf([&](const QJsonObject &c) { return removed.contains(c.value(QStringLiteral("id")).toString()); });
    files::reply(params, response, success(Style::Contacts, {{QStringLiteral("id"), id}}));
}

void BackupImpl::exportContacts(const QString &userID, const files::Params &params, httplib::Response &response)
{
    const QString format = params.value(QStringLiteral("format"));
    // contacts() locks by itself and returns a copy, so this handler must not hold m_mutex here,
    // and the formatting runs without it.
    const QList<QJsonObject> all = contacts(userID);
    QByteArray body;
    if (format == QLatin1String("vcf"))
        body = exportVCards(all);
    else if (format == QLatin1String("csv"))
        body = exportCSV(all);
    else {
        response.status = 400;
        response.set_content("unknown format", "text/plain");
        return;
    }
    response.status = 200;
    response.set_content(body.toStdString(), format == QLatin1String("vcf") ? "text/vcard; charset=utf-8" : "text/csv; charset=utf-8");
}

// Reads and checks the upload before taking the lock, then stores the file and its contacts
// together. The file is kept even when no contact could be read from it, and the reply is then
// still a success, with a count of 0. The format is compared in lower case, so "VCF" is accepted.
void BackupImpl::importContacts(const QString &userID, const files::Params &params, const httplib::Request &request,
                                httplib::Response &response)
{
    const QHash<QString, QByteArray> parts = multipartParts(params.rawBody, QByteArray::fromStdString(request.get_header_value("Content-Type")));
    if (!parts.contains(QStringLiteral("file")))
        return files::reply(params, response, refusal(Style::Contacts, 4003, QStringLiteral("缺少文件")));
    const QByteArray file = parts.value(QStringLiteral("file"));
    const QString format = QString::fromUtf8(parts.value(QStringLiteral("format"))).toLower();
    if (format != QLatin1String("vcf") && format != QLatin1String("csv"))
        return files::reply(params, response, refusal(Style::Contacts, 4004, QStringLiteral("不支持的格式")));
    const QList<QJsonObject> imported = format == QLatin1String("vcf") ? importedVCards(file) : importedCSV(file);
    std::lock_guard lock(m_mutex);
    m_users[userID].importedFiles << file;
    for (const QJsonObject &contact : imported)
        addContactLocked(userID, contact);
    files::reply(params, response, success(Style::Contacts, {{QStringLiteral("count"), imported.size()}}));
}

void BackupImpl::listRecords(const QString &userID, const files::Params &params, httplib::Response &response)
{
    const QString device = params.value(QStringLiteral("device_id"));
    QJsonArray records;
    for (const QJsonObject &record : folderRecords(userID)) {
        if (device.isEmpty() || record.value(QStringLiteral("device_id")).toString() == device)
            records.append(record);
    }
    files::reply(params, response, success(Style::Photo, {{QStringLiteral("records"), records}}));
}

void BackupImpl::addRecord(const QString &userID, const files::Params &params, httplib::Response &response)
{
    // Invalid JSON, or JSON that isn't an object, gives an empty object here, so the check for
    // "path" and "device_id" below refuses those bodies as well.
    QJsonObject record = QJsonDocument::fromJson(params.rawBody).object();
    if (record.value(QStringLiteral("path")).toString().isEmpty() || record.value(QStringLiteral("device_id")).toString().isEmpty())
        return files::reply(params, response, refusal(Style::Photo, 990, QStringLiteral("备份记录无效")));
    std::lock_guard lock(m_mutex);
    const QString id = QStringLiteral("r%1").arg(++m_nextID);
    // Overwrites any "record_id" in the body. Posting the same path and device again adds a second
    // record with a new id.
    record.insert(QStringLiteral("record_id"), id);
    m_users[userID].records << record;
    files::reply(params, response, success(Style::Photo, {{QStringLiteral("record_id"), id}}));
}

void BackupImpl::listPhotos(const QString &userID, const files::Params &params, httplib::Response &response)
{
    const qint64 offset = std::max<qint64>(0, params.integer(QStringLiteral("offset")));
    const qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("limit"), 20), 1, 1000);
    std::lock_guard lock(m_mutex);
    // A reference into m_users, not a copy, so the lock must be held until the page is built:
    // another request that adds a user could move the entry.
    const QList<QJsonObject> &photos = m_users[userID].photos;
    QJsonArray page;
    for (qint64 i = offset; i < std::min<qint64>(photos.size(), offset + limit); ++i)
        page.append(photos.at(i));
    files::reply(params, response, success(Style::Photo, {{QStringLiteral("list"), page}, {QStringLiteral("count"), photos.size()}}));
}

void BackupImpl::listAlbums(const QString &userID, const files::Params &params, httplib::Response &response)
{
    std::lock_guard lock(m_mutex);
    const BackupUserData &user = m_users[userID];
    QJsonArray albums;
    // Takes each album by value, so "count" goes into the reply only. It is worked out from
    // albumPhotos on each request and can't fall behind it.
    for (QJsonObject album : user.albums) {
        album.insert(QStringLiteral("count"), user.albumPhotos.value(album.value(QStringLiteral("album_id")).toString()).size());
        albums.append(album);
    }
    files::reply(params, response, success(Style::Photo, {{QStringLiteral("list"), albums}}));
}

// Checks the album and every photo id before it adds any, so one unknown id refuses the request
// and leaves the album as it was. Ids already in the album are skipped: if it holds p7001,
// "p7001,p7003,p7003" leaves p7001 and p7003.
void BackupImpl::addPhotosToAlbum(const QString &userID, const files::Params &params, httplib::Response &response)
{
    const QString albumID = params.value(QStringLiteral("album_id"));
    const QStringList ids = params.value(QStringLiteral("photo_ids")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    std::lock_guard lock(m_mutex);
    BackupUserData &user = m_users[userID];
    const bool albumKnown = std::any_of(user.albums.cbegin(), user.albums.cend(),
                                        [&](const QJsonObject &a) { return a.value(QStringLiteral("album_id")).toString() == albumID; });
    if (!albumKnown)
        return files::reply(params, response, refusal(Style::Photo, 991, QStringLiteral("相册不存在")));
    for (const QString &id : ids) {
        const bool known = std::any_of(user.photos.cbegin(), user.photos.cend(),
                                       [&](const QJsonObject &p) { return p.value(QStringLiteral("id")).toString() == id; });
        if (!known)
            return files::reply(params, response, refusal(Style::Photo, 992, QStringLiteral("照片不存在")));
    }
    for (const QString &id : ids) {
        if (!user.albumPhotos[albumID].contains(id))
            user.albumPhotos[albumID] << id;
    }
    files::reply(params, response, success(Style::Photo, {}));
}

void BackupImpl::install(VexoService &service)
{
    // m_service and m_tree must be set before the first route call, which uses m_service at once,
    // and whose wrapper reads both when a request arrives.
    m_service = &service;
    m_tree = RemoteTree::of(service);
    const QString contacts = QStringLiteral("contacts"), thumb = QStringLiteral("thumb");
    const QString get = QStringLiteral("GET"), post = QStringLiteral("POST");
    using P = const files::Params &;
    using Q = const httplib::Request &;
    using R = httplib::Response &;
    route(contacts, get, kContactsPath, Style::Contacts, [this](const QString &u, P p, Q, R r) { listContacts(u, p, r); });
    route(contacts, post, kAddContactPath, Style::Contacts, [this](const QString &u, P p, Q, R r) { updateContacts(u, p, r); });
    route(contacts, get, kExportPath, Style::Contacts, [this](const QString &u, P p, Q, R r) { exportContacts(u, p, r); });
    // The final true asks for a raw route, as importContacts takes the multipart body apart itself
    // from params.rawBody.
    route(contacts, post, kImportPath, Style::Contacts, [this](const QString &u, P p, Q q, R r) { importContacts(u, p, q, r); }, true);
    route(contacts, get, kRecordsPath, Style::Photo, [this](const QString &u, P p, Q, R r) { listRecords(u, p, r); });
    route(contacts, post, kAddRecordPath, Style::Photo, [this](const QString &u, P p, Q, R r) { addRecord(u, p, r); });
    route(thumb, get, kPhotosPath, Style::Photo, [this](const QString &u, P p, Q, R r) { listPhotos(u, p, r); });
    route(thumb, get, kAlbumsPath, Style::Photo, [this](const QString &u, P p, Q, R r) { listAlbums(u, p, r); });
    route(thumb, post, kAddPhotoPath, Style::Photo, [this](const QString &u, P p, Q, R r) { addPhotosToAlbum(u, p, r); });
}

} // namespace

// Call this once per service. The state's shared pointer is what keeps the object behind the
// routes alive, and a second call would replace it.
void installBackupEndpoints(VexoService &service)
{
    auto backup = std::make_shared<BackupImpl>();
    backup->install(service);
    std::lock_guard lock(service.state().mutex);
    // The cast to the interface pointer matters: backupStandin asks the QVariant for exactly this
    // type, the one declared as a metatype above, and would get a null pointer if a BackupImpl
    // pointer were stored.
    service.state().values[kBackupStateKey] = QVariant::fromValue(std::shared_ptr<BackupStandin>(backup));
}

// Needs installBackupEndpoints to have run, since at() requires the key to be present. The
// reference doesn't own the object and is valid only while the service's state holds it. The
// state's mutex covers just the lookup; the object's own methods do their locking themselves.
BackupStandin &backupStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kBackupStateKey).value<std::shared_ptr<BackupStandin>>();
}

} // namespace standin
