#include "model/AFFileNode.h"

#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"

#include <QJsonArray>
#include <QLoggingCategory>

#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcFileNode, "halvern.files.node")

const QString kFileID = QStringLiteral("fileID");
const QString kParentID = QStringLiteral("parentID");
const QString kFileName = QStringLiteral("fileName");
const QString kFileSize = QStringLiteral("fileSize");
const QString kIsDirectory = QStringLiteral("isDirectory");
const QString kSha1 = QStringLiteral("sha1");
const QString kPickCode = QStringLiteral("pickCode");
const QString kPath = QStringLiteral("path");
const QString kLocalPath = QStringLiteral("localPath");
const QString kRemotePath = QStringLiteral("remotePath");
const QString kNodeType = QStringLiteral("nodeType");
const QString kUploadStatus = QStringLiteral("uploadStatus");
const QString kUploadProgress = QStringLiteral("uploadProgress");
const QString kChildren = QStringLiteral("children");

using AFReplyValue::firstPresent;

// The integer value of the first present key, or 0.
qint64 integerOf(const QJsonObject &entry, std::initializer_list<const char *> keys)
{
    const auto value = firstPresent(entry, keys);
    return value ? AFReplyValue::integerValue(*value) : 0;
}

// A time key: seconds since 1970 as a double. A present value that is no number (null, an array,
// a word) reads as absent, so the record gets the none-present default instead of 1970.
std::optional<QDateTime> timeOf(const QJsonObject &entry, std::initializer_list<const char *> keys)
{
    const auto value = firstPresent(entry, keys);
    if (!value)
        return std::nullopt;
    const auto seconds = AFReplyValue::doubleValue(*value);
    if (!seconds)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(*seconds * 1000.0), Qt::UTC);
}

QString rawText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull())
        return QStringLiteral("<null>");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.isDouble())
        return AFReplyValue::textValue(value).value_or(QString());
    return QStringLiteral("<%1>").arg(value.isArray() ? QStringLiteral("array") : QStringLiteral("object"));
}

// A string key kept unchanged: the text of a string, nothing for any other value.
QString stringOf(const QJsonObject &entry, std::initializer_list<const char *> keys)
{
    const auto value = firstPresent(entry, keys);
    if (!value || !value->isString())
        return QString();
    return value->toString();
}

bool isFolderEntry(const QJsonObject &entry)
{
    if (entry.contains(QLatin1String("file_id")))
        return false;
    if (entry.contains(QLatin1String("category_id")) && !entry.contains(QLatin1String("sha1")))
        return true;
    const auto fc = entry.constFind(QLatin1String("fc"));
    if (fc != entry.constEnd()) {
        const QJsonValue v = fc.value();
        if (AFReplyValue::isNumber(v))
            return !(v.toDouble() == 1.0 || (v.isBool() && v.toBool()));
        if (v.isString())
            return v.toString() != QLatin1String("1");
        return true;
    }
    const auto dir = entry.constFind(QLatin1String("dir"));
    if (dir != entry.constEnd())
        return AFReplyValue::boolValue(dir.value(), AFFileReplyBoolRule);
    return false;
}

} // namespace

AFFileNode::AFFileNode(QString fileID, QString parentID, QString fileName, bool isDirectory)
    : m_fileID(std::move(fileID)), m_parentID(std::move(parentID)), m_fileName(std::move(fileName)),
      m_isDirectory(isDirectory)
{
}

AFFileNodePtr AFFileNode::create(const QString &fileID, const QString &parentID, const QString &fileName, bool isDirectory)
{
    return std::make_shared<AFFileNode>(fileID, parentID, fileName, isDirectory);
}

// ---- parsing -----------------------------------------------------------------------------------

AFFileNodePtr AFFileNode::fileNodeWithDictionary(const QVariantMap &entry)
{
    return fileNodeWithDictionary(QJsonObject::fromVariantMap(entry));
}

AFFileNodePtr AFFileNode::fileNodeWithDictionary(const QJsonObject &entry)
{
    auto node = std::make_shared<AFFileNode>();

    if (const auto id = firstPresent(entry, {"fid", "file_id", "cid", "category_id", "pc"}))
        node->m_fileID = AFReplyValue::textValue(*id).value_or(QStringLiteral(""));
    else
        node->m_fileID = QStringLiteral("");
    if (const auto pid = firstPresent(entry, {"pid", "category_id"}))
        node->m_parentID = AFReplyValue::textValue(*pid).value_or(QStringLiteral("0"));
    else
        node->m_parentID = QStringLiteral("0");
    // A name sent as a number (a folder called 2024) is kept as its text; other values give "".
    if (const auto name = firstPresent(entry, {"fn", "n", "name", "file_name", "category_name"}))
        node->m_fileName = (name->isString() || name->isDouble()) ? AFReplyValue::textValue(*name).value_or(QString())
                                                                  : QStringLiteral("");
    else
        node->m_fileName = QStringLiteral("");
    node->m_fileSize = integerOf(entry, {"fs", "file_size", "s"});

    // 1. folder or file
    node->m_isDirectory = isFolderEntry(entry);
    // 2. pick code
    node->m_pickCode = stringOf(entry, {"pc", "pick_code"});
    // 3. kind
    if (node->m_isDirectory) {
        node->m_fileType = KindFolder;
        node->m_childCount = 0;
    } else {
        node->m_sha1 = stringOf(entry, {"sha1", "sha"});
        if (const auto ico = entry.constFind(QLatin1String("ico")); ico != entry.constEnd())
            node->m_fileExtension = ico.value().isString() ? ico.value().toString() : QString();
        else
            node->m_fileExtension = extensionFromFileName(node->m_fileName);
        node->m_fileType = fileTypeForExtension(node->m_fileExtension);
    }
    // 4. times
    node->m_createTime = timeOf(entry, {"uppt", "t"}).value_or(QDateTime::currentDateTimeUtc());
    node->m_modifyTime = timeOf(entry, {"uet", "te"}).value_or(node->m_createTime);
    // 5. star
    auto integerAt = [&](const char *key) {
        const auto it = entry.constFind(QLatin1String(key));
        return it == entry.constEnd() ? 0 : AFReplyValue::integerValue(it.value());
    };
    auto boolAt = [&](const char *key) {
        const auto it = entry.constFind(QLatin1String(key));
        return it != entry.constEnd() && AFReplyValue::boolValue(it.value(), AFFileReplyBoolRule);
    };
    node->m_isStarred = integerAt("ism") == 1 || integerAt("m") == 1 || integerAt("star") == 1 || boolAt("starred")
                        || integerAt("is_star") == 1;
    // 6. hidden
    node->m_isHidden = integerAt("isp") == 1 || integerAt("hdf") == 1;
    // 7. folder sharing flag
    if (const auto fvs = entry.constFind(QLatin1String("fvs")); fvs != entry.constEnd()) {
        node->m_fvs = AFReplyValue::integerValue(fvs.value());
        qCDebug(lcFileNode).noquote() << QStringLiteral("[AFFileNode] 解析文件: %1, fvs原始值: %2, 解析后: %3, 是否为目录: %4")
                                             .arg(node->m_fileName, rawText(fvs.value()))
                                             .arg(node->m_fvs)
                                             .arg(node->m_isDirectory ? 1 : 0);
    }
    // 8. addresses
    node->m_thumbnailURL = stringOf(entry, {"thumb_url", "thumb", "u"});
    node->m_downloadURL = stringOf(entry, {"durl", "download_url", "u"});
    // 9. play length
    if (const auto play = entry.constFind(QLatin1String("play_long")); play != entry.constEnd()) {
        node->m_duration = AFReplyValue::integerValue(play.value());
        node->m_canPlay = true;
    }
    // 10. video definition
    node->m_videoType = integerOf(entry, {"vdi", "def2", "definition2"});
    // 11. picture size
    const auto w = entry.constFind(QLatin1String("w"));
    const auto h = entry.constFind(QLatin1String("h"));
    if (w != entry.constEnd() && h != entry.constEnd()) {
        node->m_imageWidth = AFReplyValue::integerValue(w.value());
        node->m_imageHeight = AFReplyValue::integerValue(h.value());
    }
    // 12. labels, rating, remarks
    if (const auto labels = entry.constFind(QLatin1String("labels")); labels != entry.constEnd())
        node->m_labelIDs = labels.value().toVariant();
    if (const auto fl = entry.constFind(QLatin1String("fl")); fl != entry.constEnd() && fl.value().isArray())
        node->m_labelNames = fl.value().toArray().toVariantList();
    if (const auto score = entry.constFind(QLatin1String("score")); score != entry.constEnd()) {
        const QJsonValue v = score.value();
        node->m_rating = (v.isString() || AFReplyValue::isNumber(v)) ? AFReplyValue::integerValue(v) : 0;
    }
    if (const auto fdes = entry.constFind(QLatin1String("fdes")); fdes != entry.constEnd()) {
        const QJsonValue v = fdes.value();
        node->m_hasRemarks = AFReplyValue::isNumber(v) ? AFReplyValue::integerValue(v) == 1
                                                 : (v.isString() && v.toString() == QLatin1String("1"));
    }
    // 13. companion record
    auto info = std::make_shared<AFFileInfo>();
    info->setFileID(node->m_fileID);
    info->setName(node->m_fileName);
    info->setPickCode(node->m_pickCode);
    info->setSha(node->m_sha1);
    info->setSize(node->m_fileSize);
    info->setType(node->m_fileExtension);
    info->setIsDirectory(node->m_isDirectory);
    info->setParentID(node->m_parentID);
    info->setCreatedTime(node->m_createTime);
    info->setModifiedTime(node->m_modifyTime);
    if (const auto top = firstPresent(entry, {"top", "is_top", "isTop"}))
        info->setIsTop(AFReplyValue::boolValue(*top, AFFileReplyBoolRule));
    node->m_fileInfo = std::move(info);
    return node;
}

// ---- compact dictionary ------------------------------------------------------------------------

QVariantMap AFFileNode::toDictionary() const
{
    auto seconds = [](const QDateTime &date) { return date.isValid() ? date.toMSecsSinceEpoch() / 1000.0 : 0.0; };
    QVariantMap d;
    d.insert(QStringLiteral("fid"), m_fileID);
    d.insert(QStringLiteral("pid"), m_parentID);
    d.insert(QStringLiteral("n"), m_fileName);
    d.insert(QStringLiteral("s"), m_fileSize);
    if (m_isDirectory) {
        d.insert(QStringLiteral("dir"), true);
        // Never 1: the parser takes "fc" 1 for a file.
        d.insert(QStringLiteral("fc"), 0);
    } else {
        if (!m_sha1.isNull())
            d.insert(QStringLiteral("sha"), m_sha1);
        if (!m_pickCode.isNull())
            d.insert(QStringLiteral("pc"), m_pickCode);
    }
    d.insert(QStringLiteral("t"), seconds(m_createTime));
    d.insert(QStringLiteral("te"), seconds(m_modifyTime));
    d.insert(QStringLiteral("m"), m_isStarred ? 1 : 0);
    d.insert(QStringLiteral("hdf"), m_isHidden ? 1 : 0);
    if (m_rating > 0)
        d.insert(QStringLiteral("score"), QString::number(m_rating));
    if (!m_thumbnailURL.isNull())
        d.insert(QStringLiteral("u"), m_thumbnailURL);
    if (m_duration > 0)
        d.insert(QStringLiteral("play_long"), m_duration);
    if (m_videoType > 0)
        d.insert(QStringLiteral("vdi"), m_videoType);
    if (m_imageWidth > 0)
        d.insert(QStringLiteral("w"), m_imageWidth);
    if (m_imageHeight > 0)
        d.insert(QStringLiteral("h"), m_imageHeight);
    if (!m_labelIDs.isNull())
        d.insert(QStringLiteral("labels"), m_labelIDs);
    return d;
}

// ---- copying -----------------------------------------------------------------------------------

AFFileNodePtr AFFileNode::copy() const
{
    auto c = std::make_shared<AFFileNode>();
    c->m_fileID = m_fileID;
    c->m_parentID = m_parentID;
    c->m_fileName = m_fileName;
    c->m_fileExtension = m_fileExtension;
    c->m_sha1 = m_sha1;
    c->m_pickCode = m_pickCode;
    c->m_createTime = m_createTime;
    c->m_modifyTime = m_modifyTime;
    c->m_thumbnailURL = m_thumbnailURL;
    c->m_downloadURL = m_downloadURL;
    c->m_labelIDs = m_labelIDs; // implicitly shared: a list holding the same elements
    c->m_path = m_path;
    c->m_fileSize = m_fileSize;
    c->m_fileType = m_fileType;
    c->m_isDirectory = m_isDirectory;
    c->m_isStarred = m_isStarred;
    c->m_isHidden = m_isHidden;
    c->m_fvs = m_fvs;
    c->m_childCount = m_childCount;
    c->m_canPlay = m_canPlay;
    c->m_duration = m_duration;
    c->m_imageWidth = m_imageWidth;
    c->m_imageHeight = m_imageHeight;
    return c;
}

// ---- size text ---------------------------------------------------------------------------------

QString AFFileNode::formattedFileSize() const
{
    // QString::asprintf formats numbers in the C locale whatever the user's locale is.
    if (m_isDirectory)
        return QString::asprintf("%lld 项", static_cast<long long>(m_childCount));
    const qint64 size = m_fileSize;
    if (size <= 1023)
        return QString::asprintf("%lld B", static_cast<long long>(size));
    if (size <= 1048575)
        return QString::asprintf("%.1f KB", double(size) / 1024.0);
    if (size <= 1073741823)
        return QString::asprintf("%.1f MB", double(size) / 1048576.0);
    return QString::asprintf("%.1f GB", double(size) / 1073741824.0);
}

// ---- trees -------------------------------------------------------------------------------------

void AFFileNode::addChild(const AFFileNodePtr &child)
{
    if (!child)
        return;
    if (!m_children)
        m_children = AFFileNodeList();
    if (m_children->contains(child))
        return;
    m_children->append(child);
    child->m_parent = weak_from_this();
}

void AFFileNode::removeChild(const AFFileNodePtr &child)
{
    if (!child || !m_children)
        return;
    m_children->removeAll(child);
    child->m_parent.reset();
}

void AFFileNode::walk(const AFFileNodePtr &self, const std::function<void(const AFFileNodePtr &, bool *)> &block,
                      bool *stop)
{
    block(self, stop);
    if (*stop || !m_children)
        return;
    const AFFileNodeList children = *m_children;
    for (const AFFileNodePtr &child : children) {
        if (!child)
            continue;
        child->walk(child, block, stop);
        if (*stop)
            return;
    }
}

void AFFileNode::enumerateAllNodesWithBlock(const std::function<void(const AFFileNodePtr &, bool *)> &block)
{
    if (!block)
        return;
    bool stop = false;
    // A record not held by a shared pointer is handed to the block through a non-owning alias.
    AFFileNodePtr self = shared_from_this_or_alias();
    walk(self, block, &stop);
}

AFFileNodePtr AFFileNode::shared_from_this_or_alias()
{
    if (AFFileNodePtr self = weak_from_this().lock())
        return self;
    return AFFileNodePtr(AFFileNodePtr(), this);
}

bool AFFileNode::containsFile(const AFFileNodePtr &file)
{
    if (!file)
        return false;
    bool found = false;
    enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *stop) {
        if (node.get() == file.get() || node->m_fileID == file->m_fileID) {
            found = true;
            *stop = true;
        }
    });
    return found;
}

AFFileNodeList AFFileNode::allFileNodes()
{
    AFFileNodeList files;
    enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        if (node->m_nodeType == 0)
            files << node;
    });
    return files;
}

qint64 AFFileNode::pendingFileCount()
{
    qint64 count = 0;
    enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        if (node->m_nodeType == 0 && (node->m_uploadStatus == 0 || node->m_uploadStatus == 4))
            ++count;
    });
    return count;
}

namespace {
bool isCountedFile(const AFFileNode &node)
{
    if (node.nodeType() != 0)
        return false;
    const QString name = node.fileName();
    return !name.startsWith(QLatin1Char('.')) && name != QLatin1String("desktop.ini") && name != QLatin1String("Thumbs.db");
}
} // namespace

qint64 AFFileNode::totalFileCount()
{
    qint64 count = 0;
    enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) { count += isCountedFile(*node) ? 1 : 0; });
    return count;
}

qint64 AFFileNode::completedFileCount()
{
    qint64 count = 0;
    enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        count += (isCountedFile(*node) && node->m_uploadStatus == 3) ? 1 : 0;
    });
    return count;
}

// ---- keyed archive -----------------------------------------------------------------------------

const QString &AFFileNode::archiveClassName()
{
    static const QString name = QStringLiteral("AFFileNode");
    return name;
}

QString AFFileNode::className() const
{
    return archiveClassName();
}

void AFFileNode::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    coder.encodeString(kFileID, m_fileID);
    coder.encodeString(kParentID, m_parentID);
    coder.encodeString(kFileName, m_fileName);
    coder.encodeInt64(kFileSize, m_fileSize);
    coder.encodeBool(kIsDirectory, m_isDirectory);
    coder.encodeString(kSha1, m_sha1);
    coder.encodeString(kPickCode, m_pickCode);
    coder.encodeString(kPath, m_path);
    coder.encodeString(kLocalPath, m_localPath);
    coder.encodeString(kRemotePath, m_remotePath);
    coder.encodeInt64(kNodeType, m_nodeType);
    coder.encodeInt64(kUploadStatus, m_uploadStatus);
    coder.encodeDouble(kUploadProgress, m_uploadProgress);
    if (m_children) {
        QVariantList children;
        children.reserve(m_children->size());
        for (const AFFileNodePtr &child : *m_children) {
            if (child)
                children << QVariant::fromValue(platform::CodablePtr(child));
        }
        coder.encodeValue(kChildren, children);
    } else {
        coder.encodeValue(kChildren, QVariant());
    }
}

std::shared_ptr<AFFileNode> AFFileNode::initWithCoder(platform::KeyedUnarchiver &coder)
{
    auto node = std::make_shared<AFFileNode>();
    node->m_fileID = coder.decodeString(kFileID);
    node->m_parentID = coder.decodeString(kParentID);
    node->m_fileName = coder.decodeString(kFileName);
    node->m_fileSize = coder.decodeInt64(kFileSize);
    node->m_isDirectory = coder.decodeBool(kIsDirectory);
    node->m_sha1 = coder.decodeString(kSha1);
    node->m_pickCode = coder.decodeString(kPickCode);
    node->m_path = coder.decodeString(kPath);
    node->m_localPath = coder.decodeString(kLocalPath);
    node->m_remotePath = coder.decodeString(kRemotePath);
    node->m_nodeType = coder.decodeInt64(kNodeType);
    node->m_uploadStatus = coder.decodeInt64(kUploadStatus);
    node->m_uploadProgress = coder.decodeDouble(kUploadProgress);
    const QVariant children = coder.decodeValue(kChildren, {QStringLiteral("NSArray"), archiveClassName()});
    if (coder.failed())
        return nullptr;
    if (!children.isNull()) {
        if (children.typeId() != QMetaType::QVariantList) {
            coder.failWithError(platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                                QStringLiteral("value for key 'children' is not an array")));
            return nullptr;
        }
        AFFileNodeList list;
        for (const QVariant &item : children.toList()) {
            auto child = std::dynamic_pointer_cast<AFFileNode>(item.value<platform::CodablePtr>());
            if (!child) {
                coder.failWithError(platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                                    QStringLiteral("children holds a value that is not a file record")));
                return nullptr;
            }
            list << child; // parent links are not restored
        }
        node->m_children = list;
    }
    // Fields that are not archived start over in a decoded record.
    node->m_fileExtension = QString();
    node->m_createTime = QDateTime();
    node->m_modifyTime = QDateTime();
    node->m_downloadURL = QString();
    node->m_thumbnailURL = QString();
    node->m_labelIDs = QVariant();
    node->m_fileType = KindOther;
    node->m_isStarred = false;
    node->m_isHidden = false;
    node->m_canPlay = false;
    node->m_childCount = 0;
    node->m_duration = 0;
    node->m_imageWidth = 0;
    node->m_imageHeight = 0;
    return node;
}

void AFFileNode::registerCodableClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        platform::registerCodableClass(archiveClassName(), [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr {
            return AFFileNode::initWithCoder(coder);
        });
    });
}
