// Parsing service entries into records, straight from the parsed reply: one pass over each
// entry's members, texts taken once and shared where they repeat.
#include "model/AFFileNode.h"

#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"

#include <QJsonArray>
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
inline bool spells(QStringView name, const char *latin1)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i].unicode() != char16_t(uchar(latin1[i])))
            return false;
    }
    return true;
}

template <std::size_t N>
Key find(QStringView name, const KeyName (&keys)[N])
{
    for (const KeyName &k : keys) {
        if (spells(name, k.name))
            return k.key;
    }
    return kNoKey;
}

Key keyOf(QStringView name)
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

// One entry's members by key, found in one pass over the entry. A key counts as present when the
// entry holds any value under it, null included.
class Members {
public:
    explicit Members(const QJsonObject &entry)
    {
        for (auto it = entry.constBegin(); it != entry.constEnd(); ++it) {
            const Key key = keyOf(it.key());
            if (key != kNoKey)
                m_members[key].emplace(it.value());
        }
    }

    bool has(Key key) const { return m_members[key].has_value(); }
    // A member read in place (the reference lives as long as the entry).
    const QJsonValueConstRef &at(Key key) const { return *m_members[key]; }
    // The first present of `keys`, or nullptr.
    const QJsonValueConstRef *first(std::initializer_list<Key> keys) const
    {
        for (Key key : keys) {
            if (has(key))
                return &at(key);
        }
        return nullptr;
    }

    qint64 integerAt(Key key) const { return has(key) ? AFReplyValue::integerValue(at(key)) : 0; }
    bool boolAt(Key key) const { return has(key) && AFReplyValue::boolValue(at(key), AFFileReplyBoolRule); }
    qint64 integerOf(std::initializer_list<Key> keys) const
    {
        const QJsonValueConstRef *value = first(keys);
        return value ? AFReplyValue::integerValue(*value) : 0;
    }
    // A text kept unchanged: the text of a string, nothing for any other value.
    QString stringOf(std::initializer_list<Key> keys) const
    {
        const QJsonValueConstRef *value = first(keys);
        return value ? value->toString() : QString(); // null for a value that is no text
    }
    // A time: seconds since 1970. A present value that is no number (null, an array, a word) reads
    // as absent, so the record gets the none-present default instead of 1970.
    std::optional<QDateTime> timeOf(std::initializer_list<Key> keys) const
    {
        const QJsonValueConstRef *value = first(keys);
        if (!value)
            return std::nullopt;
        const std::optional<double> seconds = AFReplyValue::doubleValue(*value);
        if (!seconds)
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(AFReplyValue::integerValue(*seconds * 1000.0), Qt::UTC);
    }

private:
    std::array<std::optional<QJsonValueConstRef>, KeyCount> m_members;
};

QString rawText(const QJsonValueConstRef &value)
{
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

bool isFolderEntry(const Members &entry)
{
    if (entry.has(FileId))
        return false;
    if (entry.has(CategoryId) && !entry.has(Sha1))
        return true;
    if (entry.has(Fc)) {
        const QJsonValueConstRef &v = entry.at(Fc);
        if (AFReplyValue::isNumber(v))
            return !(v.toDouble() == 1.0 || (v.isBool() && v.toBool()));
        if (v.isString())
            return v.toString() != QLatin1String("1");
        return true;
    }
    if (entry.has(Dir))
        return AFReplyValue::boolValue(entry.at(Dir), AFFileReplyBoolRule);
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
    void add(QString *target, QString text)
    {
        if (text.isEmpty())
            *target = std::move(text); // null or empty: nothing to hold
        else
            m_parts.append(Part{target, std::move(text)});
    }

    void finish()
    {
        if (m_parts.size() == 1) {
            *m_parts.first().target = std::move(m_parts.first().text);
            return;
        }
        if (m_parts.isEmpty())
            return;
        qsizetype total = 0;
        for (const Part &part : std::as_const(m_parts))
            total += part.text.size() + 1;
        auto [header, block] = QTypedArrayData<char16_t>::allocate(total);
        Q_CHECK_PTR(header);
        char16_t *at = block;
        for (qsizetype i = 0; i < m_parts.size(); ++i) {
            const Part &part = m_parts.at(i);
            const qsizetype size = part.text.size();
            std::memcpy(at, part.text.constData(), size * sizeof(char16_t));
            at[size] = u'\0';
            if (i > 0)
                header->ref(); // one reference per text
            *part.target = QString(QString::DataPointer(header, at, size));
            at += size + 1;
        }
    }

private:
    struct Part {
        QString *target;
        QString text;
    };
    QVarLengthArray<Part, 6> m_parts;
};

} // namespace

// Builds records from entries. One parser reads the entries of one reply, so that texts that
// repeat from entry to entry (the parent folder, extensions and their kinds) are held once.
class AFFileEntryParser {
public:
    AFFileNodePtr parse(const QJsonObject &object);

private:
    // The text of `text` kept before when equal, else `text` (and it is kept for the next).
    QString sharedParentID(QString text);
    // An extension and its kind, shared across the reply (a bounded number of them).
    QString sharedExtension(const QString &extension, qint64 *kind);

    QString m_parentID;
    struct Kinded {
        QString extension;
        qint64 kind = 0;
    };
    // Few and short: a list searched from the front beats hashing.
    QList<Kinded> m_extensions;
};

QString AFFileEntryParser::sharedParentID(QString text)
{
    if (text == m_parentID)
        return m_parentID;
    m_parentID = text;
    return text;
}

QString AFFileEntryParser::sharedExtension(const QString &extension, qint64 *kind)
{
    // Hostile replies could name endless extensions; past this many they are no longer kept.
    constexpr qsizetype kMaxShared = 64;
    // A null extension (an "ico" that is no text) stays null: the table would take it for "".
    if (extension.isNull()) {
        *kind = AFFileNode::fileTypeForExtension(extension);
        return extension;
    }
    for (const Kinded &known : std::as_const(m_extensions)) {
        if (known.extension == extension) {
            *kind = known.kind;
            return known.extension;
        }
    }
    *kind = AFFileNode::fileTypeForExtension(extension);
    if (m_extensions.size() < kMaxShared)
        m_extensions.append(Kinded{extension, *kind});
    return extension;
}

AFFileNodePtr AFFileEntryParser::parse(const QJsonObject &object)
{
    const Members entry(object);
    auto node = std::make_shared<AFFileNode>();

    RecordTexts texts;
    if (const QJsonValueConstRef *id = entry.first({Fid, FileId, Cid, CategoryId, Pc}))
        texts.add(&node->m_fileID, AFReplyValue::textValue(*id).value_or(QStringLiteral("")));
    else
        node->m_fileID = QStringLiteral("");
    if (const QJsonValueConstRef *pid = entry.first({Pid, CategoryId}))
        node->m_parentID = sharedParentID(AFReplyValue::textValue(*pid).value_or(QStringLiteral("0")));
    else
        node->m_parentID = sharedParentID(QStringLiteral("0"));
    // A name sent as a number (a folder called 2024) is kept as its text; other values give "".
    QString fileName = QStringLiteral("");
    if (const QJsonValueConstRef *name = entry.first({Fn, N, Name, FileName, CategoryName})) {
        if (name->isString() || name->isDouble())
            fileName = AFReplyValue::stringValue(*name);
    }
    // A size below zero means nothing a file can have: it reads as 0.
    node->m_fileSize = std::max<qint64>(0, entry.integerOf({Fs, FileSize, S}));

    // Folder or file.
    node->m_isDirectory = isFolderEntry(entry);
    texts.add(&node->m_pickCode, entry.stringOf({Pc, PickCode}));
    // Kind: a folder has none of a file's SHA-1, extension and kind lookup.
    if (node->m_isDirectory) {
        node->m_fileType = AFFileNode::KindFolder;
        node->m_childCount = 0;
    } else {
        texts.add(&node->m_sha1, entry.stringOf({Sha1, Sha}));
        const QString extension = entry.has(Ico) ? entry.at(Ico).toString()
                                                 : AFFileNode::extensionFromFileName(fileName);
        node->m_fileExtension = sharedExtension(extension, &node->m_fileType);
    }
    texts.add(&node->m_fileName, std::move(fileName));
    // Times.
    const std::optional<QDateTime> created = entry.timeOf({Uppt, T});
    node->m_createTime = created ? *created : QDateTime::currentDateTimeUtc();
    const std::optional<QDateTime> modified = entry.timeOf({Uet, Te});
    node->m_modifyTime = modified ? *modified : node->m_createTime;
    // Star and hidden flags.
    node->m_isStarred = entry.integerAt(Ism) == 1 || entry.integerAt(M) == 1 || entry.integerAt(Star) == 1
                        || entry.boolAt(Starred) || entry.integerAt(IsStar) == 1;
    node->m_isHidden = entry.integerAt(Isp) == 1 || entry.integerAt(Hdf) == 1;
    // Folder sharing flag.
    if (entry.has(Fvs)) {
        node->m_fvs = AFReplyValue::integerValue(entry.at(Fvs));
        qCDebug(lcFileNode).noquote() << QStringLiteral("[AFFileNode] 解析文件: %1, fvs原始值: %2, 解析后: %3, 是否为目录: %4")
                                             .arg(node->m_fileName, rawText(entry.at(Fvs)))
                                             .arg(node->m_fvs)
                                             .arg(node->m_isDirectory ? 1 : 0);
    }
    // Addresses: both fall back to "u", which is then one text for both.
    const QJsonValueConstRef *thumbnail = entry.first({ThumbUrl, Thumb, U});
    const QJsonValueConstRef *download = entry.first({Durl, DownloadUrl, U});
    texts.add(&node->m_thumbnailURL, thumbnail ? thumbnail->toString() : QString());
    if (download != thumbnail)
        texts.add(&node->m_downloadURL, download ? download->toString() : QString());
    // Play length.
    if (entry.has(PlayLong)) {
        node->m_duration = AFReplyValue::integerValue(entry.at(PlayLong));
        node->m_canPlay = true;
    }
    node->m_videoType = entry.integerOf({Vdi, Def2, Definition2});
    // Picture size.
    if (entry.has(W) && entry.has(H)) {
        node->m_imageWidth = AFReplyValue::integerValue(entry.at(W));
        node->m_imageHeight = AFReplyValue::integerValue(entry.at(H));
    }
    // Labels, rating, remarks. The label entries stay the reply's array (shared, not copied).
    if (entry.has(Labels))
        node->m_labelIDs = entry.at(Labels).toVariant();
    if (entry.has(Fl) && entry.at(Fl).isArray()) {
        const QJsonArray labels = entry.at(Fl).toArray();
        // Most records have none: an empty list need not hold on to the reply.
        node->m_parsedLabelNames = labels.isEmpty() ? QJsonArray() : labels;
    }
    if (entry.has(Score)) {
        const QJsonValueConstRef &v = entry.at(Score);
        node->m_rating = (v.isString() || AFReplyValue::isNumber(v)) ? AFReplyValue::integerValue(v) : 0;
    }
    if (entry.has(Fdes)) {
        const QJsonValueConstRef &v = entry.at(Fdes);
        node->m_hasRemarks = AFReplyValue::isNumber(v) ? AFReplyValue::integerValue(v) == 1
                                                       : (v.isString() && v.toString() == QLatin1String("1"));
    }
    // The companion record, made on first use from these values and the pinned flag.
    if (const QJsonValueConstRef *top = entry.first({Top, IsTopSnake, IsTopCamel}))
        node->m_parsedIsTop = AFReplyValue::boolValue(*top, AFFileReplyBoolRule);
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
    return AFFileEntryParser().parse(entry);
}

AFFileNodeList AFFileNode::fileNodesWithArray(const QJsonArray &entries)
{
    AFFileEntryParser parser;
    AFFileNodeList nodes;
    nodes.reserve(entries.size());
    for (const QJsonValue &entry : entries) {
        if (entry.isObject())
            nodes << parser.parse(entry.toObject());
    }
    return nodes;
}
