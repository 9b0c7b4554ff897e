/*
 * Holds the decisions of the listen detail page as functions without state, leaving sending,
 * logging and display to the caller. For a step, address gives the request, classify sorts the
 * reply body, and actionAfter says whether to read it, go on or stop. A reply to be read goes
 * through fileEntries under the step's source name, then entry by entry through isFolder and
 * audioFromEntry. The tracks made there are finally filtered by file extension into a playlist.
 */
#include "media/windows/AFListenDetailRules.h"

#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"
#include "platform/percent_encoding.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace AFListenDetailRules {

namespace {

const QStringList kAudioExtensions{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("flac"),
                                   QStringLiteral("wav"), QStringLiteral("ogg"), QStringLiteral("wma"), QStringLiteral("ape")};
const QStringList kVideoExtensions{QStringLiteral("mp4"), QStringLiteral("avi"), QStringLiteral("mkv"), QStringLiteral("mov"),
                                   QStringLiteral("wmv"), QStringLiteral("flv"), QStringLiteral("rmvb"), QStringLiteral("m4v")};

// An absent key and an empty value both come out as empty text, so callers cannot tell them apart.
QString firstText(const QJsonObject &entry, std::initializer_list<const char *> keys)
{
    const auto value = AFReplyValue::firstPresent(entry, keys);
    return value ? AFReplyValue::stringValue(*value) : QString();
}

} // namespace

QString address(Step step, const QString &listID)
{
    platform::QueryItems query;
    QString path;
    switch (step) {
    case Step::Listen:
        path = QStringLiteral("/multimedia/listen");
        // Each endpoint takes the same list identifier under a different parameter name.
        query = {{QStringLiteral("multimedia_id"), listID}};
        break;
    case Step::ListenDetail:
        path = QStringLiteral("/multimedia/listen_detail");
        // Asks for one batch of up to 100 entries from the start; no later offset is requested.
        query = {{QStringLiteral("id"), listID}, {QStringLiteral("offset"), QStringLiteral("0")}, {QStringLiteral("limit"), QStringLiteral("100")}};
        break;
    case Step::MultimediaFiles:
        path = QStringLiteral("/multimedia/files");
        query = {{QStringLiteral("collection_id"), listID},
                 {QStringLiteral("offset"), QStringLiteral("0")},
                 {QStringLiteral("limit"), QStringLiteral("100")}};
        break;
    }
    return AFServiceHosts::address(AFServiceHosts::Role::WebAPI, path + QLatin1Char('?') + QString::fromLatin1(platform::formEncode(query)));
}

QString sourceName(Step step)
{
    switch (step) {
    case Step::Listen:
        return QStringLiteral("multimedia_listen");
    case Step::ListenDetail:
        return QStringLiteral("listen_detail");
    case Step::MultimediaFiles:
        break;
    }
    // fileEntries compares its source with this exact text to choose where the list sits, so the
    // two must change together.
    return QStringLiteral("multimedia_files");
}

ReplyKind classify(const QByteArray &body, QJsonObject *object)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body fails to parse and a top-level array is no object; both count as NotJSON and
    // leave `object` untouched.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return ReplyKind::NotJSON;
    // Filled before the state is judged, so that the caller can read the error text of a refused
    // reply.
    if (object)
        *object = document.object();
    return AFReplyValue::boolValue(document.object().value(QStringLiteral("state")), AFReplyValue::BoolRule::FirstCharacter)
               ? ReplyKind::StateTrue
               : ReplyKind::StateNotTrue;
}

Action actionAfter(Step step, ReplyKind kind)
{
    if (kind == ReplyKind::StateTrue)
        return Action::Read;
    // Only the first step tells the failures apart: a refused reply moves on, while a transport
    // error or bad JSON ends the chain. The second step moves on after any failure, and the third
    // has nothing to follow it.
    switch (step) {
    case Step::Listen:
        return kind == ReplyKind::StateNotTrue ? Action::Next : Action::Stop;
    case Step::ListenDetail:
        return Action::Next;
    case Step::MultimediaFiles:
        break;
    }
    return Action::Stop;
}

QString listIdentifier(const QVariantMap &item)
{
    const QVariant id = item.value(QStringLiteral("id"));
    // The empty result is what the caller takes as "no list to load".
    if (!id.isValid() || id.isNull())
        return QString();
    return AFReplyValue::stringValue(id);
}

std::optional<QList<QJsonObject>> fileEntries(const QJsonObject &reply, const QString &source)
{
    QJsonValue list;
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (source == QLatin1String("multimedia_files")) {
        list = data;
    } else if (data.isObject()) {
        if (const auto value = AFReplyValue::firstPresent(data.toObject(), {"files_data", "filesData", "files"}))
            list = *value;
    }
    // A list that was not assigned above is a JSON null and fails isArray, so a missing key, a
    // wrong type and an empty array all end here.
    if (!list.isArray() || list.toArray().isEmpty())
        return std::nullopt;
    QList<QJsonObject> out;
    for (const QJsonValue &entry : list.toArray())
        out << entry.toObject(); // a member that is no object reads as an entry without keys
    return out;
}

bool isFolder(const QJsonObject &entry)
{
    // The key's presence decides, whatever its value.
    if (entry.contains(QStringLiteral("fc")))
        return true;
    const QJsonValue type = entry.value(QStringLiteral("file_type"));
    // Absence is ruled out first so that an entry without file_type is not taken for a 0 and
    // hidden as a folder.
    return !type.isUndefined() && !type.isNull() && AFReplyValue::integerValue(type) == 0;
}

AFAudioInfoPtr audioFromEntry(const QJsonObject &entry)
{
    auto audio = std::make_shared<AFAudioInfo>();
    audio->setFileID(firstText(entry, {"file_id", "fileId", "fid"}));
    audio->setPickCode(firstText(entry, {"pick_code", "pickCode", "pc"}));
    const QString name = firstText(entry, {"file_name", "fileName", "n"});
    audio->setTitle(name);
    audio->setFileName(name);
    // A size of another JSON type is passed over, and the track keeps the file size it was created
    // with.
    if (const auto size = AFReplyValue::firstPresent(entry, {"file_size", "fileSize", "s"});
        size && (size->isDouble() || size->isString()))
        audio->setFileSize(AFReplyValue::integerValue(*size));
    return audio;
}

QString entryName(const QJsonObject &entry)
{
    return firstText(entry, {"file_name", "fileName", "n"});
}

QString lowerExtension(const QString &fileName)
{
    // Takes what follows the last dot: "a.b.MP3" gives "mp3". A name without a dot gives empty
    // text, which is in neither extension list.
    return QFileInfo(fileName).suffix().toLower();
}

bool isAudioFile(const QString &fileName)
{
    return kAudioExtensions.contains(lowerExtension(fileName));
}

bool isVideoFile(const QString &fileName)
{
    return kVideoExtensions.contains(lowerExtension(fileName));
}

QList<AFAudioInfoPtr> audioPlaylist(const QList<AFAudioInfoPtr> &files)
{
    QList<AFAudioInfoPtr> out;
    // The playlist shares the track objects instead of copying them, so a caller can find a
    // track's place in it by pointer.
    for (const AFAudioInfoPtr &f : files)
        if (isAudioFile(f->fileName()))
            out << f;
    return out;
}

} // namespace AFListenDetailRules
