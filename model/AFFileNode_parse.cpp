// Parsing service entries into records, from a parsed reply or straight from a reply's bytes: one
// pass over each entry's members, texts taken once and shared where they repeat. Both sources go
// through the same reading of every field, so a record reads the same whichever made it.
#include "model/AFFileNode.h"

#include "model/AFFileConstants.h"
#include "model/AFRecordArena.h"
#include "model/AFReplyScanner.h"
#include "model/AFReplyValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cstring>

namespace {
Q_LOGGING_CATEGORY(lcFileNode, "halvern.files.node")

// The members an entry is read from.
enum Key : int {
    Fid, FileId, Cid, CategoryId, Pc, Pid, Fn, N, Name, FileName, CategoryName, Fs, FileSize, S, Sha1, Sha, Fc,
    Dir, PickCode, Ico, Uppt, T, Uet, Te, Ism, M, Star, Starred, IsStar, Isp, Hdf, Fvs, ThumbUrl, Thumb, U, Durl,
    DownloadUrl, PlayLong, Vdi, Def2, Definition2, W, H, Labels, Fl, Score, Fdes, Top, IsTopSnake, IsTopCamel,
    KeyCount
};

constexpr Key kNoKey = KeyCount;

struct KeyName {
    const char *name;
    Key key;
};

// The member names by length, for a lookup without hashing.
constexpr KeyName kKeys1[] = {{"n", N}, {"s", S}, {"t", T}, {"m", M}, {"u", U}, {"w", W}, {"h", H}};
constexpr KeyName kKeys2[] = {{"pc", Pc}, {"fn", Fn}, {"fs", Fs}, {"fc", Fc}, {"te", Te}, {"fl", Fl}};
constexpr KeyName kKeys3[] = {{"fid", Fid}, {"cid", Cid}, {"pid", Pid}, {"sha", Sha}, {"dir", Dir},
                              {"ico", Ico}, {"uet", Uet}, {"ism", Ism}, {"isp", Isp}, {"hdf", Hdf},
                              {"fvs", Fvs}, {"vdi", Vdi}, {"top", Top}};
constexpr KeyName kKeys4[] = {{"name", Name}, {"sha1", Sha1}, {"uppt", Uppt}, {"star", Star},
                              {"durl", Durl}, {"def2", Def2}, {"fdes", Fdes}};
constexpr KeyName kKeys5[] = {{"thumb", Thumb}, {"score", Score}, {"isTop", IsTopCamel}};
constexpr KeyName kKeys6[] = {{"labels", Labels}, {"is_top", IsTopSnake}};
constexpr KeyName kKeys7[] = {{"file_id", FileId}, {"starred", Starred}, {"is_star", IsStar}};
constexpr KeyName kKeys9[] = {{"file_name", FileName}, {"file_size", FileSize}, {"pick_code", PickCode},
                              {"thumb_url", ThumbUrl}, {"play_long", PlayLong}};
constexpr KeyName kKeys11[] = {{"category_id", CategoryId}, {"definition2", Definition2}};
constexpr KeyName kKeys12[] = {{"download_url", DownloadUrl}};
constexpr KeyName kKeys13[] = {{"category_name", CategoryName}};

// Whether `name` spells `latin1`, which has as many characters.
template <typename Name>
inline bool spells(Name name, const char *latin1)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].unicode() != char16_t(uchar(latin1[i])))
            return false;
    }
    return true;
}

template <typename Name, std::size_t N>
Key find(Name name, const KeyName (&keys)[N])
{
    for (const KeyName &k : keys) {
        if (spells(name, k.name))
            return k.key;
    }
    return kNoKey;
}

// `Name` is QStringView or QLatin1StringView.
template <typename Name>
Key keyOf(Name name)
{
    switch (name.size()) {
    case 1: return find(name, kKeys1);
    case 2: return find(name, kKeys2);
    case 3: return find(name, kKeys3);
    case 4: return find(name, kKeys4);
    case 5: return find(name, kKeys5);
    case 6: return find(name, kKeys6);
    case 7: return find(name, kKeys7);
    case 9: return find(name, kKeys9);
    case 11: return find(name, kKeys11);
    case 12: return find(name, kKeys12);
    case 13: return find(name, kKeys13);
    default: return kNoKey;
    }
}

// A text taken from an entry: a QString of its own, or characters the reader still holds.
struct Text {
    QString owned;
    QStringView view;

    Text() = default;
    Text(QString text) : owned(std::move(text)), view(owned) {}
    explicit Text(QStringView characters) : view(characters) {}
    bool isNull() const { return view.isNull(); }
    bool isEmpty() const { return view.isEmpty(); }
    // A null view stays a null string, an empty one an empty string.
    QString toString() const &
    {
        if (!owned.isNull() || view.isNull())
            return owned;
        return QString(reinterpret_cast<const QChar *>(view.data()), view.size());
    }
};

// One entry's members by key, from a parsed object, in one pass over the entry. A key counts as
// present when the entry holds any value under it, null included.
class JsonMembers {
public:
    explicit JsonMembers(const QJsonObject &entry)
    {
        for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
            const Key key = keyOf(QStringView(it.key()));
            if (key != kNoKey)
                m_members[key].emplace(it.value());
        }
    }

    bool has(Key key) const { return m_members[key].has_value(); }
    QJsonValue::Type type(Key key) const { return at(key).type(); }
    qint64 integer(Key key) const { return AFReplyValue::integerValue(at(key)); }
    bool boolean(Key key) const { return AFReplyValue::boolValue(at(key), AFFileReplyBoolRule); }
    std::optional<double> number(Key key) const { return AFReplyValue::doubleValue(at(key)); }
    // textValue's reading: numbers and booleans as their text too.
    std::optional<Text> text(Key key) const
    {
        std::optional<QString> text = AFReplyValue::textValue(at(key));
        return text ? std::optional<Text>(Text(std::move(*text))) : std::nullopt;
    }
    // A string's text; null for any other value.
    Text string(Key key) const { return Text(at(key).toString()); }
    double toDouble(Key key) const { return at(key).toDouble(); }
    bool toBool(Key key) const { return at(key).toBool(); }
    QVariant variant(Key key) const { return at(key).toVariant(); }
    void takeLabelNames(Key key, std::optional<QJsonArray> *parsed, QByteArray *) const
    {
        const QJsonArray labels = at(key).toArray();
        // Most records have none: an empty list need not hold on to the reply.
        *parsed = labels.isEmpty() ? QJsonArray() : labels;
    }
    QString rawText(Key key) const;

private:
    const QJsonValueConstRef &at(Key key) const { return *m_members[key]; }
    std::array<std::optional<QJsonValueConstRef>, KeyCount> m_members;
};

QString JsonMembers::rawText(Key key) const
{
    const QJsonValueConstRef &value = at(key);
    if (value.isString())
        return value.toString();
    if (value.isNull())
        return QStringLiteral("<null>");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isDouble())
        return AFReplyValue::stringValue(value);
    return QStringLiteral("<%1>").arg(value.isArray() ? QStringLiteral("array") : QStringLiteral("object"));
}

// One entry's members by key, as the reply scanner read them from the reply's bytes: texts stay
// in the scanner until the record is made, nested values are the reply's bytes.
class ScannedMembers {
public:
    // Reads the scanner's current entry; false when the scanner failed.
    bool read(AFReplyScanner &scanner)
    {
        m_scanner = &scanner;
        m_present.fill(false);
        Key key = kNoKey;
        while (scanner.nextMember([&key](QLatin1StringView name) {
            key = keyOf(name);
            return key != kNoKey;
        })) {
            if (key != kNoKey) {
                m_values[key] = scanner.value();
                m_present[key] = true;
            }
        }
        return !scanner.failed();
    }

    bool has(Key key) const { return m_present[key]; }
    QJsonValue::Type type(Key key) const { return m_values[key].type; }
    qint64 integer(Key key) const
    {
        return isText(key) ? AFReplyValue::integerOfText(view(key)) : AFReplyValue::integerValue(scalar(key));
    }
    bool boolean(Key key) const
    {
        return isText(key) ? AFReplyValue::boolOfText(view(key), AFFileReplyBoolRule)
                           : AFReplyValue::boolValue(scalar(key), AFFileReplyBoolRule);
    }
    std::optional<double> number(Key key) const
    {
        return isText(key) ? AFReplyValue::doubleOfText(view(key)) : AFReplyValue::doubleValue(scalar(key));
    }
    std::optional<Text> text(Key key) const
    {
        if (isText(key))
            return Text(view(key));
        std::optional<QString> text = AFReplyValue::textValue(scalar(key));
        return text ? std::optional<Text>(Text(std::move(*text))) : std::nullopt;
    }
    Text string(Key key) const { return isText(key) ? Text(view(key)) : Text(); }
    double toDouble(Key key) const { return type(key) == QJsonValue::Double ? m_values[key].number : 0.0; }
    bool toBool(Key key) const { return type(key) == QJsonValue::Bool && m_values[key].boolean; }
    QVariant variant(Key key) const
    {
        switch (type(key)) {
        case QJsonValue::String: return Text(view(key)).toString();
        case QJsonValue::Array: return QJsonDocument::fromJson(m_values[key].raw.toByteArray()).array().toVariantList();
        case QJsonValue::Object: return QJsonDocument::fromJson(m_values[key].raw.toByteArray()).object().toVariantMap();
        default: return scalar(key).toVariant();
        }
    }
    // An empty list is kept as one; any other stays the reply's text, read when asked for.
    void takeLabelNames(Key key, std::optional<QJsonArray> *parsed, QByteArray *json) const
    {
        const QByteArrayView raw = m_values[key].raw;
        bool empty = true;
        for (qsizetype i = 1; i + 1 < raw.size() && empty; ++i)
            empty = raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\n' || raw[i] == '\r';
        if (empty)
            *parsed = QJsonArray();
        else
            *json = raw.toByteArray();
    }
    QString rawText(Key key) const
    {
        switch (type(key)) {
        case QJsonValue::String: return Text(view(key)).toString();
        case QJsonValue::Null: return QStringLiteral("<null>");
        case QJsonValue::Bool: return m_values[key].boolean ? QStringLiteral("1") : QStringLiteral("0");
        case QJsonValue::Double: return AFReplyValue::stringValue(scalar(key));
        default: return QStringLiteral("<%1>").arg(type(key) == QJsonValue::Array ? QStringLiteral("array") : QStringLiteral("object"));
        }
    }

private:
    bool isText(Key key) const { return m_values[key].type == QJsonValue::String; }
    QStringView view(Key key) const { return m_scanner->text(m_values[key]); }
    QJsonValue scalar(Key key) const { return m_values[key].scalar(); }

    AFReplyScanner *m_scanner = nullptr;
    std::array<bool, KeyCount> m_present{};
    std::array<AFReplyScanner::Value, KeyCount> m_values;
};

// The first of `keys` that `entry` holds, or kNoKey.
template <typename Entry>
Key firstOf(const Entry &entry, std::initializer_list<Key> keys)
{
    for (Key key : keys) {
        if (entry.has(key))
            return key;
    }
    return kNoKey;
}

template <typename Entry>
qint64 integerOf(const Entry &entry, std::initializer_list<Key> keys)
{
    const Key key = firstOf(entry, keys);
    return key == kNoKey ? 0 : entry.integer(key);
}

template <typename Entry>
qint64 integerAt(const Entry &entry, Key key)
{
    return entry.has(key) ? entry.integer(key) : 0;
}

template <typename Entry>
bool boolAt(const Entry &entry, Key key)
{
    return entry.has(key) && entry.boolean(key);
}

// A text kept unchanged: the text of a string, null for any other value or none.
template <typename Entry>
Text stringOf(const Entry &entry, std::initializer_list<Key> keys)
{
    const Key key = firstOf(entry, keys);
    return key == kNoKey ? Text() : entry.string(key);
}

// A time: seconds since 1970. A present value that is no number (null, an array, a word) reads as
// absent, so the record gets the none-present default instead of 1970.
template <typename Entry>
std::optional<QDateTime> timeOf(const Entry &entry, std::initializer_list<Key> keys)
{
    const Key key = firstOf(entry, keys);
    if (key == kNoKey)
        return std::nullopt;
    const std::optional<double> seconds = entry.number(key);
    if (!seconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(AFReplyValue::integerValue(*seconds * 1000.0), Qt::UTC);
}

bool isNumberType(QJsonValue::Type type) { return type == QJsonValue::Double || type == QJsonValue::Bool; }

template <typename Entry>
bool isFolderEntry(const Entry &entry)
{
    if (entry.has(FileId))
        return false;
    if (entry.has(CategoryId) && !entry.has(Sha1))
        return true;
    if (entry.has(Fc)) {
        const QJsonValue::Type type = entry.type(Fc);
        if (isNumberType(type))
            return !(entry.toDouble(Fc) == 1.0 || (type == QJsonValue::Bool && entry.toBool(Fc)));
        if (type == QJsonValue::String)
            return entry.string(Fc).view != u"1";
        return true;
    }
    if (entry.has(Dir))
        return entry.boolean(Dir);
    return false;
}

// A record's own texts in one allocation instead of one each. Every text becomes a QString of its
// part of one block (the characters and the '\0' that every QString keeps after them); the texts
// share the block as implicitly shared strings share their data, and the last one frees it. A
// text that is changed later is copied first, as any shared QString is. With a hundred thousand
// records in a listing, one block instead of five strings a record saves their allocation
// overhead and most of the work of freeing them.
class RecordTexts {
public:
    // Sets `*target` to `text`, in the block when it has characters.
    void add(QString *target, Text text)
    {
        if (text.isEmpty())
            *target = text.toString(); // null or empty: nothing to hold
        else
            m_parts.append(Part{target, std::move(text)});
    }

    void finish()
    {
        if (m_parts.isEmpty())
            return;
        if (m_parts.size() == 1 && !m_parts.first().text.owned.isNull()) {
            *m_parts.first().target = std::move(m_parts.first().text.owned);
            return;
        }
        qsizetype total = 0;
        for (const Part &part : std::as_const(m_parts))
            total += part.text.view.size() + 1;
        auto [header, block] = QTypedArrayData<char16_t>::allocate(total);
        Q_CHECK_PTR(header);
        char16_t *at = block;
        for (qsizetype i = 0; i < m_parts.size(); ++i) {
            const QStringView text = m_parts.at(i).text.view;
            const qsizetype size = text.size();
            std::memcpy(at, text.data(), size * sizeof(char16_t));
            at[size] = u'\0';
            if (i > 0)
                header->ref(); // one reference per text
            *m_parts.at(i).target = QString(QString::DataPointer(header, at, size));
            at += size + 1;
        }
    }

private:
    struct Part {
        QString *target;
        Text text;
    };
    QVarLengthArray<Part, 6> m_parts;
};

} // namespace

// Builds records from entries. One parser reads the entries of one reply, so that texts that
// repeat from entry to entry (the parent folder, extensions and their kinds) are held once.
class AFFileEntryParser {
public:
    AFFileEntryParser() = default;
    // Records of a listing this long come from an arena: by then they fill its chunks.
    explicit AFFileEntryParser(qsizetype entries)
    {
        constexpr qsizetype kArenaEntries = 8192;
        if (entries >= kArenaEntries)
            m_arena.emplace();
    }

    template <typename Entry>
    AFFileNodePtr parse(const Entry &entry);

private:
    AFFileNodePtr newNode()
    {
        if (m_arena)
            return std::allocate_shared<AFFileNode>(AFRecordArena::Allocator<AFFileNode>(&*m_arena));
        return std::make_shared<AFFileNode>();
    }

    // The text kept before when equal, else `text` (and it is kept for the next).
    QString sharedParentID(const Text &text);
    // An extension and its kind, shared across the reply (a bounded number of them).
    QString sharedExtension(const Text &extension, qint64 *kind);

    QString m_parentID;
    struct Kinded {
        QString extension;
        qint64 kind = 0;
    };
    // Few and short: a list searched from the front beats hashing.
    QList<Kinded> m_extensions;
    std::optional<AFRecordArena> m_arena;
};

QString AFFileEntryParser::sharedParentID(const Text &text)
{
    if (text.view == m_parentID)
        return m_parentID;
    m_parentID = text.toString();
    return m_parentID;
}

QString AFFileEntryParser::sharedExtension(const Text &extension, qint64 *kind)
{
    // Hostile replies could name endless extensions; past this many they are no longer kept.
    constexpr qsizetype kMaxShared = 64;
    // A null extension (an "ico" that is no text) stays null: the table would take it for "".
    if (extension.isNull()) {
        *kind = AFFileNode::fileTypeForExtension(QString());
        return QString();
    }
    for (const Kinded &known : std::as_const(m_extensions)) {
        if (known.extension == extension.view) {
            *kind = known.kind;
            return known.extension;
        }
    }
    const QString text = extension.toString();
    *kind = AFFileNode::fileTypeForExtension(text);
    if (m_extensions.size() < kMaxShared)
        m_extensions.append(Kinded{text, *kind});
    return text;
}

template <typename Entry>
AFFileNodePtr AFFileEntryParser::parse(const Entry &entry)
{
    const AFFileNodePtr node = newNode();

    RecordTexts texts;
    if (const Key id = firstOf(entry, {Fid, FileId, Cid, CategoryId, Pc}); id != kNoKey)
        texts.add(&node->m_fileID, entry.text(id).value_or(Text(QStringLiteral(""))));
    else
        node->m_fileID = QStringLiteral("");
    if (const Key pid = firstOf(entry, {Pid, CategoryId}); pid != kNoKey)
        node->m_parentID = sharedParentID(entry.text(pid).value_or(Text(QStringLiteral("0"))));
    else
        node->m_parentID = sharedParentID(Text(QStringLiteral("0")));
    // A name sent as a number (a folder called 2024) is kept as its text; other values give "".
    Text fileName(QStringLiteral(""));
    if (const Key name = firstOf(entry, {Fn, N, Name, FileName, CategoryName}); name != kNoKey) {
        const QJsonValue::Type type = entry.type(name);
        if (type == QJsonValue::String || type == QJsonValue::Double)
            fileName = entry.text(name).value_or(Text());
    }
    // A size below zero means nothing a file can have: it reads as 0.
    node->m_fileSize = std::max<qint64>(0, integerOf(entry, {Fs, FileSize, S}));

    // Folder or file.
    node->m_isDirectory = isFolderEntry(entry);
    texts.add(&node->m_pickCode, stringOf(entry, {Pc, PickCode}));
    // Kind: a folder has none of a file's SHA-1, extension and kind lookup.
    if (node->m_isDirectory) {
        node->m_fileType = AFFileNode::KindFolder;
        node->m_childCount = 0;
    } else {
        texts.add(&node->m_sha1, stringOf(entry, {Sha1, Sha}));
        const Text extension = entry.has(Ico) ? entry.string(Ico)
                                              : Text(AFFileNode::extensionFromFileName(fileName.toString()));
        node->m_fileExtension = sharedExtension(extension, &node->m_fileType);
    }
    // Times.
    const std::optional<QDateTime> created = timeOf(entry, {Uppt, T});
    node->m_createTime = created ? *created : QDateTime::currentDateTimeUtc();
    const std::optional<QDateTime> modified = timeOf(entry, {Uet, Te});
    node->m_modifyTime = modified ? *modified : node->m_createTime;
    // Star and hidden flags.
    node->m_isStarred = integerAt(entry, Ism) == 1 || integerAt(entry, M) == 1 || integerAt(entry, Star) == 1
                        || boolAt(entry, Starred) || integerAt(entry, IsStar) == 1;
    node->m_isHidden = integerAt(entry, Isp) == 1 || integerAt(entry, Hdf) == 1;
    // Folder sharing flag.
    if (entry.has(Fvs)) {
        node->m_fvs = entry.integer(Fvs);
        qCDebug(lcFileNode).noquote() << QStringLiteral("[AFFileNode] 解析文件: %1, fvs原始值: %2, 解析后: %3, 是否为目录: %4")
                                             .arg(fileName.toString(), entry.rawText(Fvs))
                                             .arg(node->m_fvs)
                                             .arg(node->m_isDirectory ? 1 : 0);
    }
    texts.add(&node->m_fileName, std::move(fileName));
    // Addresses: both fall back to "u", which is then one text for both.
    const Key thumbnail = firstOf(entry, {ThumbUrl, Thumb, U});
    const Key download = firstOf(entry, {Durl, DownloadUrl, U});
    texts.add(&node->m_thumbnailURL, thumbnail == kNoKey ? Text() : entry.string(thumbnail));
    if (download != thumbnail)
        texts.add(&node->m_downloadURL, download == kNoKey ? Text() : entry.string(download));
    // Play length.
    if (entry.has(PlayLong)) {
        node->m_duration = entry.integer(PlayLong);
        node->m_canPlay = true;
    }
    node->m_videoType = integerOf(entry, {Vdi, Def2, Definition2});
    // Picture size.
    if (entry.has(W) && entry.has(H)) {
        node->m_imageWidth = entry.integer(W);
        node->m_imageHeight = entry.integer(H);
    }
    // Labels, rating, remarks. The label entries are read when asked for.
    if (entry.has(Labels))
        node->m_labelIDs = entry.variant(Labels);
    if (entry.has(Fl) && entry.type(Fl) == QJsonValue::Array)
        entry.takeLabelNames(Fl, &node->m_parsedLabelNames, &node->m_parsedLabelNamesJson);
    if (entry.has(Score)) {
        const QJsonValue::Type type = entry.type(Score);
        node->m_rating = (type == QJsonValue::String || isNumberType(type)) ? entry.integer(Score) : 0;
    }
    if (entry.has(Fdes)) {
        const QJsonValue::Type type = entry.type(Fdes);
        node->m_hasRemarks = isNumberType(type) ? entry.integer(Fdes) == 1
                                                : (type == QJsonValue::String && entry.string(Fdes).view == u"1");
    }
    // The companion record, made on first use from these values and the pinned flag.
    if (const Key top = firstOf(entry, {Top, IsTopSnake, IsTopCamel}); top != kNoKey)
        node->m_parsedIsTop = entry.boolean(top);
    texts.finish();
    if (download == thumbnail)
        node->m_downloadURL = node->m_thumbnailURL;
    node->m_fileInfoPending.store(true, std::memory_order_release);
    return node;
}

// ---- entry points --------------------------------------------------------------------------------

AFFileNodePtr AFFileNode::fileNodeWithDictionary(const QVariantMap &entry)
{
    return fileNodeWithDictionary(QJsonObject::fromVariantMap(entry));
}

AFFileNodePtr AFFileNode::fileNodeWithDictionary(const QJsonObject &entry)
{
    return AFFileEntryParser().parse(JsonMembers(entry));
}

AFFileNodeList AFFileNode::fileNodesWithArray(const QJsonArray &entries)
{
    AFFileEntryParser parser(entries.size());
    AFFileNodeList nodes;
    nodes.reserve(entries.size());
    for (const QJsonValue &entry : entries) {
        if (entry.isObject())
            nodes << parser.parse(JsonMembers(entry.toObject()));
    }
    return nodes;
}

std::optional<AFFileNodeList> AFFileNode::fileNodesWithReply(QByteArrayView reply, qsizetype entryCount,
                                                             ReplyArray where)
{
    AFReplyScanner scanner(reply);
    const bool entered = where == ReplyArray::DataList
                             ? scanner.enterArray({QLatin1StringView("data"), QLatin1StringView("list")})
                             : scanner.enterDataArray();
    if (!entered)
        return std::nullopt;
    AFFileEntryParser parser(entryCount);
    AFFileNodeList nodes;
    nodes.reserve(entryCount);
    auto members = std::make_unique<ScannedMembers>();
    while (scanner.nextEntry()) {
        if (!members->read(scanner))
            return std::nullopt;
        nodes << parser.parse(*members);
    }
    if (!scanner.finish())
        return std::nullopt;
    return nodes;
}
