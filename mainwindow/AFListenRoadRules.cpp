/*
 * Parses the replies of the listen list and of collection listings and decides which of their
 * entries play as audio. Both readers pass the body through successfulReply first, which lets it
 * on only when it is a JSON object with a true "state", and then take an array out of "data". The
 * functions for single entries look a value up under several key spellings, in the order given at
 * the call. Apart from two constant extension lists nothing is kept between calls, so a result
 * depends on the arguments alone.
 */
#include "mainwindow/AFListenRoadRules.h"

#include "model/AFReplyValue.h"

#include <QJsonDocument>
#include <QStringList>

namespace AFListenRoadRules {

namespace {

const QStringList &eightExtensions()
{
    static const QStringList list{QStringLiteral("mp3"),  QStringLiteral("m4a"), QStringLiteral("aac"),
                                  QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("ogg"),
                                  QStringLiteral("wma"),  QStringLiteral("ape")};
    return list;
}

const QStringList &tenExtensions()
{
    // Derived from the eight, so an extension added there counts here too. Being local to the
    // function, the list is built at the first call, after the one it copies.
    static const QStringList list = eightExtensions() + QStringList{QStringLiteral("opus"), QStringLiteral("aiff")};
    return list;
}

// An entry with none of the keys gives an empty text, so callers cannot tell a missing value from
// an empty one.
QString firstText(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    const std::optional<QJsonValue> value = AFReplyValue::firstPresent(object, keys);
    return value ? AFReplyValue::stringValue(*value) : QString();
}

std::optional<QJsonObject> successfulReply(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body that is valid JSON but has an array at its top level is turned down here as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!AFReplyValue::boolValue(object.value(QLatin1String("state")), AFReplyValue::BoolRule::FirstCharacter))
        return std::nullopt;
    return object;
}

} // namespace

bool isAudioFile(const QString &extension) { return eightExtensions().contains(extension); }

bool isListenAudioExtension(const QString &extension) { return tenExtensions().contains(extension); }

QString lowerExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last dot counts: "a.b.FLAC" gives "flac" and ".mp3" gives "mp3". A name that ends
    // in a dot has no extension, the same as one without a dot.
    if (dot < 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1).toLower();
}

QString idText(const QVariantMap &item)
{
    const auto it = item.constFind(QStringLiteral("id"));
    if (it == item.cend())
        return {};
    return AFReplyValue::textValue(it.value()).value_or(QString());
}

std::optional<QJsonArray> fileListOfData(const QJsonValue &data)
{
    if (data.isObject()) {
        // The key that is found settles the answer: if its value is no array the result is
        // nullopt, and the later keys are not tried.
        if (const auto list = AFReplyValue::firstPresent(data.toObject(), {"files_data", "filesData", "files"}))
            return list->isArray() ? std::optional<QJsonArray>(list->toArray()) : std::nullopt;
        return std::nullopt;
    }
    if (data.isArray())
        return data.toArray();
    return std::nullopt;
}

ListReply readListReply(const QByteArray &body)
{
    ListReply reply;
    const std::optional<QJsonObject> object = successfulReply(body);
    if (!object)
        return reply;
    const std::optional<QJsonArray> files = fileListOfData(object->value(QLatin1String("data")));
    // Unreadable is the starting value and stays only when successfulReply fails; a missing list
    // and a list of no entries both become Empty.
    reply.status = files && !files->isEmpty() ? ListReply::Status::List : ListReply::Status::Empty;
    if (files)
        reply.files = *files;
    return reply;
}

EntryKind classifyListenEntry(const QJsonObject &entry)
{
    const std::optional<QJsonValue> type = AFReplyValue::firstPresent(entry, {"file_type", "fileType"});
    const std::optional<QJsonValue> fileClass = AFReplyValue::firstPresent(entry, {"class", "file_class"});
    const QString classText = fileClass ? AFReplyValue::stringValue(*fileClass) : QString();
    // Folders are tested before audio, so an entry with an "fc" key stays a folder even when it is
    // named "live.mp3". The check on `type` keeps an entry without a file type from being read as
    // type 0.
    if ((type && AFReplyValue::integerValue(*type) == 0) || entry.contains(QLatin1String("fc"))
        || classText == QLatin1String("0"))
        return EntryKind::Folder;
    if (classText == QLatin1String("3"))
        return EntryKind::AudioByClass;
    // No fallback is passed, so an entry without a name has no extension and goes on to the icon
    // test.
    if (isListenAudioExtension(lowerExtension(entryName(entry))))
        return EntryKind::AudioByExtension;
    // The icon text is compared whole, as an extension: "MP3" matches after lower-casing, ".mp3"
    // would not.
    if (entry.contains(QLatin1String("ico"))
        && isListenAudioExtension(AFReplyValue::stringValue(entry.value(QLatin1String("ico"))).toLower()))
        return EntryKind::AudioByIcon;
    return EntryKind::Other;
}

qsizetype firstAudioEntry(const QJsonArray &files)
{
    // An element that is not an object converts to an empty one, which classifies as Other and is
    // passed over.
    for (qsizetype i = 0; i < files.size(); ++i)
        if (isAudio(classifyListenEntry(files.at(i).toObject())))
            return i;
    return -1;
}

QString entryName(const QJsonObject &entry, const QString &fallback)
{
    const std::optional<QJsonValue> name = AFReplyValue::firstPresent(entry, {"file_name", "fileName", "n"});
    return name ? AFReplyValue::stringValue(*name) : fallback;
}

ListenTrack trackOfEntry(const QJsonObject &entry, const QString &title)
{
    ListenTrack track;
    track.pickCode = firstText(entry, {"pick_code", "pickCode", "pc"});
    track.fileName = entryName(entry, title);
    track.fileID = firstText(entry, {"file_id", "fileId", "fid"});
    return track;
}

std::optional<QJsonArray> readCollectionFiles(const QByteArray &body)
{
    const std::optional<QJsonObject> object = successfulReply(body);
    if (!object)
        return std::nullopt;
    const QJsonValue data = object->value(QLatin1String("data"));
    // Unlike fileListOfData this does not look inside an object: "data" holding one gives an empty
    // array. That keeps nullopt for replies that failed.
    return data.isArray() ? data.toArray() : QJsonArray();
}

// "n" comes before "file_name" here, the reverse of entryName, so an entry holding both can have a
// different name in each listing.
QString collectionEntryName(const QJsonObject &entry) { return firstText(entry, {"n", "file_name"}); }

// Checks against the eight extensions and has no folder test, so it can differ from
// classifyListenEntry: "song.opus" without a class or type is audio there and not here.
bool isCollectionAudioEntry(const QJsonObject &entry)
{
    const QString name = collectionEntryName(entry);
    const QString fileClass = firstText(entry, {"class", "file_class"});
    const QString type = firstText(entry, {"ico", "file_type"});
    return fileClass == QLatin1String("3") || isAudioFile(lowerExtension(name)) || isAudioFile(type.toLower());
}

QString collectionEntryPickCode(const QJsonObject &entry) { return firstText(entry, {"pc", "pick_code"}); }

} // namespace AFListenRoadRules
