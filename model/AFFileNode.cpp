/*
 * Implements the cloud file record: its lazily made parts, its tree of children, its short-key
 * dictionary and its keyed archive. Fields that a listing does not set live in a separate block
 * created by the first setter that needs it, and a companion AFFileInfo is built on first request
 * or just before a mirrored value changes. The tree methods share one depth-first walk that a
 * block can stop. Archiving writes the live record or an earlier snapshot of it through the same
 * field list, and decoding rebuilds records from the same keys.
 */
#include "model/AFFileNode.h"

#include <QJsonDocument>

#include <mutex>

namespace {

// These texts are the archive format: encodeFields writes them and initWithCoder reads them.
// Changing one makes the value unreachable in archives already written.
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

// children() returns a reference, so a record without the extra block needs an object that
// outlives the call.
const std::optional<AFFileNodeList> kNoChildren;

} // namespace

// The fields a listing entry never sets.
struct AFFileNode::Extra {
    QString shareID;
    bool isOthersShare = false;
    QString remarks;
    QString path;
    // The tree counters take 0 for a file. A record without this block also reads as 0, so it
    // counts as a file until a caller sets another type.
    qint64 nodeType = 0;
    QString localPath;
    QString remotePath;
    // The counters below take 0 and 4 as pending and 3 as completed.
    qint64 uploadStatus = 0;
    double uploadProgress = 0.0;
    platform::OptionalError uploadError;
    qint64 topUploadFlag = 0;
    QString cachedTarget;
    QString cachedNewPath;
    // No list and an empty list are different states, and the archive keeps them apart.
    std::optional<AFFileNodeList> children;
    // Weak, because the parent already holds its children by shared pointers; a strong link back
    // would keep both alive for good.
    std::weak_ptr<AFFileNode> parent;
    QVariant cachedIcon;
    // Label entries set by a caller (they replace the parsed ones).
    bool labelNamesSet = false;
    // No value is itself a valid setting, which is why labelNamesSet is needed to tell it from
    // labels never set.
    std::optional<QVariantList> labelNames;
};

AFFileNode::AFFileNode() = default;

// Stores the four values as given. The extension and the file type are not worked out from the
// name here.
AFFileNode::AFFileNode(QString fileID, QString parentID, QString fileName, bool isDirectory)
    : m_fileID(std::move(fileID)), m_parentID(std::move(parentID)), m_fileName(std::move(fileName)),
      m_isDirectory(isDirectory)
{
}

// Defined here because destroying m_extra needs the complete Extra type, which only this file has.
AFFileNode::~AFFileNode() = default;

AFFileNodePtr AFFileNode::create(const QString &fileID, const QString &parentID, const QString &fileName, bool isDirectory)
{
    // Ownership by a shared pointer is what makes weak_from_this work, on which addChild relies
    // for the parent link.
    return std::make_shared<AFFileNode>(fileID, parentID, fileName, isDirectory);
}

// ---- accessors kept out of line ------------------------------------------------------------------

AFFileNode::Extra &AFFileNode::extra()
{
    // Created without a lock, so the first setter call on a record must not run alongside other
    // use of its extra fields.
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

// Reading never creates the block: without one the getter returns the type's default value. A
// setter creates it even when it stores that default.
#define AF_FILENODE_EXTRA_ACCESSORS(Type, getter, setter)                                            \
    Type AFFileNode::getter() const { return m_extra ? m_extra->getter : Type(); }                    \
    void AFFileNode::setter(const Type &value) { extra().getter = value; }

AF_FILENODE_EXTRA_ACCESSORS(QString, shareID, setShareID)
AF_FILENODE_EXTRA_ACCESSORS(QString, remarks, setRemarks)
AF_FILENODE_EXTRA_ACCESSORS(QString, path, setPath)
AF_FILENODE_EXTRA_ACCESSORS(QString, localPath, setLocalPath)
AF_FILENODE_EXTRA_ACCESSORS(QString, remotePath, setRemotePath)
AF_FILENODE_EXTRA_ACCESSORS(platform::OptionalError, uploadError, setUploadError)
AF_FILENODE_EXTRA_ACCESSORS(QString, cachedTarget, setCachedTarget)
AF_FILENODE_EXTRA_ACCESSORS(QString, cachedNewPath, setCachedNewPath)
AF_FILENODE_EXTRA_ACCESSORS(QVariant, cachedIcon, setCachedIcon)
#undef AF_FILENODE_EXTRA_ACCESSORS

#define AF_FILENODE_EXTRA_VALUE_ACCESSORS(Type, getter, setter)                                      \
    Type AFFileNode::getter() const { return m_extra ? m_extra->getter : Type(); }                    \
    void AFFileNode::setter(Type value) { extra().getter = value; }

AF_FILENODE_EXTRA_VALUE_ACCESSORS(bool, isOthersShare, setIsOthersShare)
AF_FILENODE_EXTRA_VALUE_ACCESSORS(qint64, nodeType, setNodeType)
AF_FILENODE_EXTRA_VALUE_ACCESSORS(qint64, uploadStatus, setUploadStatus)
AF_FILENODE_EXTRA_VALUE_ACCESSORS(double, uploadProgress, setUploadProgress)
AF_FILENODE_EXTRA_VALUE_ACCESSORS(qint64, topUploadFlag, setTopUploadFlag)
#undef AF_FILENODE_EXTRA_VALUE_ACCESSORS

const std::optional<AFFileNodeList> &AFFileNode::children() const
{
    // Both branches name existing objects, so no temporary is bound. A reference taken before the
    // block exists stays on the shared empty value and does not show children added later.
    return m_extra ? m_extra->children : kNoChildren;
}

// Replaces the list only. Unlike addChild, it does not set the parent link of the records in it.
void AFFileNode::setChildren(const std::optional<AFFileNodeList> &value) { extra().children = value; }

// Null when no parent was set and also once the parent has been destroyed.
AFFileNodePtr AFFileNode::parent() const { return m_extra ? m_extra->parent.lock() : AFFileNodePtr(); }

void AFFileNode::setParent(const AFFileNodePtr &value) { extra().parent = value; }

// Labels set by a caller win, then the parsed array, then the raw JSON. The JSON is parsed anew on
// each call and not kept; bytes that do not parse give an empty list, not a missing one.
std::optional<QVariantList> AFFileNode::labelNames() const
{
    if (m_extra && m_extra->labelNamesSet)
        return m_extra->labelNames;
    if (m_parsedLabelNames)
        return m_parsedLabelNames->toVariantList();
    if (!m_parsedLabelNamesJson.isNull())
        return QJsonDocument::fromJson(m_parsedLabelNamesJson).array().toVariantList();
    return std::nullopt;
}

// Passing no value still counts as setting: labelNames() then returns no value instead of falling
// back to the parsed labels, which are dropped here.
void AFFileNode::setLabelNames(const std::optional<QVariantList> &value)
{
    Extra &e = extra();
    e.labelNamesSet = true;
    e.labelNames = value;
    m_parsedLabelNames.reset();
    m_parsedLabelNamesJson = QByteArray();
}

// The companion record copies these values: a change of one first fixes the companion with the
// parsed values.
#define AF_FILENODE_MIRRORED_SETTER(setter, ArgType, member)                                         \
    void AFFileNode::setter(ArgType value)                                                           \
    {                                                                                                 \
        if (m_fileInfoPending.load(std::memory_order_acquire))                                        \
            makeFileInfo();                                                                           \
        member = value;                                                                               \
    }

// These setters must match the fields that makeFileInfo copies. If a pending companion was parsed
// with the name "a.txt", setFileName("b.txt") first makes the companion with "a.txt" and then
// changes the record alone. A field newly copied there needs its setter in this list, or the
// companion would depend on when it was first asked for.
AF_FILENODE_MIRRORED_SETTER(setFileID, const QString &, m_fileID)
AF_FILENODE_MIRRORED_SETTER(setParentID, const QString &, m_parentID)
AF_FILENODE_MIRRORED_SETTER(setFileName, const QString &, m_fileName)
AF_FILENODE_MIRRORED_SETTER(setFileSize, qint64, m_fileSize)
AF_FILENODE_MIRRORED_SETTER(setIsDirectory, bool, m_isDirectory)
AF_FILENODE_MIRRORED_SETTER(setFileExtension, const QString &, m_fileExtension)
AF_FILENODE_MIRRORED_SETTER(setSha1, const QString &, m_sha1)
AF_FILENODE_MIRRORED_SETTER(setPickCode, const QString &, m_pickCode)
AF_FILENODE_MIRRORED_SETTER(setCreateTime, const QDateTime &, m_createTime)
AF_FILENODE_MIRRORED_SETTER(setModifyTime, const QDateTime &, m_modifyTime)
#undef AF_FILENODE_MIRRORED_SETTER

// ---- companion record --------------------------------------------------------------------------

AFFileInfoPtr AFFileNode::fileInfo() const
{
    // The acquire pairs with the release at the end of makeFileInfo: a thread that reads false
    // here also sees the finished m_fileInfo.
    if (m_fileInfoPending.load(std::memory_order_acquire))
        makeFileInfo();
    return m_fileInfo;
}

void AFFileNode::setFileInfo(const AFFileInfoPtr &value)
{
    // With the flag cleared, fileInfo() returns the given value, even a null one, and does not
    // build a companion over it.
    m_fileInfoPending.store(false, std::memory_order_release);
    m_fileInfo = value;
}

void AFFileNode::makeFileInfo() const
{
    // Readers on several threads may ask at once; one makes the record, the others wait for it.
    static std::mutex making;
    // The mutex is static, so one lock serves all records; it is held just for the copying below.
    std::lock_guard<std::mutex> lock(making);
    // Second check, now under the lock: a thread that waited finds the companion already made and
    // must not replace it. The mutex gives the ordering, so a relaxed read is enough.
    if (!m_fileInfoPending.load(std::memory_order_relaxed))
        return;
    auto info = std::make_shared<AFFileInfo>();
    info->setFileID(m_fileID);
    info->setName(m_fileName);
    info->setPickCode(m_pickCode);
    info->setSha(m_sha1);
    info->setSize(m_fileSize);
    info->setType(m_fileExtension);
    info->setIsDirectory(m_isDirectory);
    info->setParentID(m_parentID);
    info->setCreatedTime(m_createTime);
    info->setModifiedTime(m_modifyTime);
    info->setIsTop(m_parsedIsTop);
    m_fileInfo = std::move(info);
    // Cleared last. Were it cleared before the pointer is stored, another thread could skip the
    // lock and read an unfinished m_fileInfo.
    m_fileInfoPending.store(false, std::memory_order_release);
}

// ---- compact dictionary ------------------------------------------------------------------------

QVariantMap AFFileNode::toDictionary() const
{
    // Seconds with a fraction: 1700000000500 ms becomes 1700000000.5. An invalid date becomes 0.0,
    // the same value as the epoch itself.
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
        // Null texts are left out, while empty ones that are not null are written. A folder gets
        // neither key, even if the record holds values for them.
        if (!m_sha1.isNull())
            d.insert(QStringLiteral("sha"), m_sha1);
        if (!m_pickCode.isNull())
            d.insert(QStringLiteral("pc"), m_pickCode);
    }
    d.insert(QStringLiteral("t"), seconds(m_createTime));
    d.insert(QStringLiteral("te"), seconds(m_modifyTime));
    d.insert(QStringLiteral("m"), m_isStarred ? 1 : 0);
    d.insert(QStringLiteral("hdf"), m_isHidden ? 1 : 0);
    // Written as text, unlike the numbers below. Here and below, a value of zero or less is
    // expressed by the missing key.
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
    // The copy stands outside any tree: children, parent, upload state, label names, rating, video
    // type and the companion are not carried over. Members are written directly, so the mirrored
    // setters do not run. A new field has to be added here by hand to be copied.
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
    // The path is the one extra field copied, and the check keeps the copy from getting an extra
    // block without need.
    if (m_extra && !m_extra->path.isNull())
        c->extra().path = m_extra->path;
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
    // The limits are one below the powers of 1024, and the unit is chosen before rounding. 1536
    // gives "1.5 KB", while 1048575 is still in the KB range and is shown as "1024.0 KB".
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
    std::optional<AFFileNodeList> &children = extra().children;
    if (!children)
        children = AFFileNodeList();
    // Compares pointers, not identifiers: two records with the same file ID can both be added. A
    // record already in the list returns here with its parent link untouched.
    if (children->contains(child))
        return;
    children->append(child);
    // Only the link moves; the child is not taken out of the list of a former parent. If this
    // record is not held by a shared pointer, the link is empty.
    child->extra().parent = weak_from_this();
}

void AFFileNode::removeChild(const AFFileNodePtr &child)
{
    if (!child || !m_extra || !m_extra->children)
        return;
    m_extra->children->removeAll(child);
    // Looks at m_extra directly, because extra() would create a block merely to clear a link in
    // it.
    if (child->m_extra)
        child->m_extra->parent.reset();
}

// Visits a record before its children, depth first. Children must not lead back to an ancestor, or
// the recursion ends only when the block sets stop. self is passed along because an unowned record
// cannot produce a shared pointer from this.
void AFFileNode::walk(const AFFileNodePtr &self, const std::function<void(const AFFileNodePtr &, bool *)> &block,
                      bool *stop)
{
    block(self, stop);
    if (*stop || !m_extra || !m_extra->children)
        return;
    // A copy, so the block may add or remove children during the loop. It is taken after the block
    // has run for this record, so children added by that call are still visited.
    const AFFileNodeList children = *m_extra->children;
    for (const AFFileNodePtr &child : children) {
        if (!child)
            continue;
        child->walk(child, block, stop);
        // Each level has to check the flag again, so that a stop set deep in the tree ends the
        // walk at all levels above.
        if (*stop)
            return;
    }
}

void AFFileNode::enumerateAllNodesWithBlock(const std::function<void(const AFFileNodePtr &, bool *)> &block)
{
    // Calling an empty std::function would throw.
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
    // The aliasing constructor with an empty owner yields a non-null pointer without a reference
    // count. It neither keeps the record alive nor deletes it, so a block must not store it beyond
    // the record's life.
    return AFFileNodePtr(AFFileNodePtr(), this);
}

// The walk starts at this record, so a record contains itself. A match is the same object or an
// equal file ID, which lets a separately made record for the same file be found.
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
        // Decided by nodeType, not by isDirectory, and the starting record is included if it is a
        // file.
        if (node->nodeType() == 0)
            files << node;
    });
    return files;
}

qint64 AFFileNode::pendingFileCount()
{
    qint64 count = 0;
    enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        const qint64 status = node->uploadStatus();
        // Status 0 is also the value of a record whose status was never set. Files with the
        // statuses 0, 3 and 4 give a count of 2.
        if (node->nodeType() == 0 && (status == 0 || status == 4))
            ++count;
    });
    return count;
}

namespace {
// Leaves out dot files and two system file names, compared with case. pendingFileCount does not
// use this filter, so pending and completed files need not add up to the total.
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

// Uses the same filter as totalFileCount, so the result cannot exceed that total for an unchanged
// tree. With "a.txt" at status 3, "b.txt" at 1 and ".x" at 3, the total is 2 and this gives 1.
qint64 AFFileNode::completedFileCount()
{
    qint64 count = 0;
    enumerateAllNodesWithBlock([&](const AFFileNodePtr &node, bool *) {
        count += (isCountedFile(*node) && node->uploadStatus() == 3) ? 1 : 0;
    });
    return count;
}

// ---- keyed archive -----------------------------------------------------------------------------

const QString &AFFileNode::archiveClassName()
{
    // This name is stored in archives. Records, snapshots, the decoder's class list and the
    // registration all take it from here, so they cannot drift apart.
    static const QString name = QStringLiteral("AFFileNode");
    return name;
}

QString AFFileNode::className() const
{
    return archiveClassName();
}

namespace {

// The archived values of one record, in the order they are written.
struct ArchivedFields {
    // Holds values, not references to the record, so a snapshot does not change when the record
    // does.
    QString fileID, parentID, fileName;
    qint64 fileSize = 0;
    bool isDirectory = false;
    QString sha1, pickCode, path, localPath, remotePath;
    qint64 nodeType = 0, uploadStatus = 0;
    double uploadProgress = 0;
};

ArchivedFields archivedFields(const AFFileNode &node)
{
    // The braces fill ArchivedFields by position. The order must follow its declaration; two
    // swapped texts would still compile and end up under each other's keys.
    return {node.fileID(), node.parentID(), node.fileName(), node.fileSize(), node.isDirectory(),
            node.sha1(), node.pickCode(), node.path(), node.localPath(), node.remotePath(),
            node.nodeType(), node.uploadStatus(), node.uploadProgress()};
}

// The records of a list as archived values, each made by `item`; no value without a list.
template <typename Item>
QVariant archivedList(const std::optional<AFFileNodeList> &list, Item item)
{
    // A null value stands for no list. The decoder sets children only for a value that is not
    // null, so the two states survive the archive.
    if (!list)
        return QVariant();
    QVariantList items;
    items.reserve(list->size());
    for (const AFFileNodePtr &node : *list) {
        // Null entries are dropped, so `item` may use its argument without a check.
        if (node)
            items << QVariant::fromValue(item(node));
    }
    return items;
}

// The single place where the keys are written. Live records and snapshots both go through it,
// which keeps their archives alike.
void encodeFields(platform::KeyedArchiver &coder, const ArchivedFields &f, const QVariant &children)
{
    coder.encodeString(kFileID, f.fileID);
    coder.encodeString(kParentID, f.parentID);
    coder.encodeString(kFileName, f.fileName);
    coder.encodeInt64(kFileSize, f.fileSize);
    coder.encodeBool(kIsDirectory, f.isDirectory);
    coder.encodeString(kSha1, f.sha1);
    coder.encodeString(kPickCode, f.pickCode);
    coder.encodeString(kPath, f.path);
    coder.encodeString(kLocalPath, f.localPath);
    coder.encodeString(kRemotePath, f.remotePath);
    coder.encodeInt64(kNodeType, f.nodeType);
    coder.encodeInt64(kUploadStatus, f.uploadStatus);
    coder.encodeDouble(kUploadProgress, f.uploadProgress);
    coder.encodeValue(kChildren, children);
}

// A record as it was when its snapshot was taken; archived exactly as the record itself.
class ArchivedNode final : public platform::Codable {
public:
    ArchivedFields fields;
    QVariant children;

    // Reports the record's class name instead of its own, so a decoded snapshot becomes an
    // AFFileNode.
    QString className() const override { return AFFileNode::archiveClassName(); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override { encodeFields(coder, fields, children); }
};

} // namespace

// Hands over the child records themselves, not copies of them. When records may change before the
// archive is written, archiveSnapshot is the form to use.
void AFFileNode::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    encodeFields(coder, archivedFields(*this),
                 archivedList(children(), [](const AFFileNodePtr &child) { return platform::CodablePtr(child); }));
}

platform::CodablePtr AFFileNode::archiveSnapshot(ArchiveSnapshots &taken) const
{
    // A record reached twice gets one snapshot, so sharing inside the tree is kept. The map is
    // keyed by address and must not outlive the records: a new record at a reused address would be
    // given the old snapshot.
    if (const auto found = taken.constFind(this); found != taken.cend())
        return found.value();
    auto snapshot = std::make_shared<ArchivedNode>();
    taken.insert(this, snapshot); // before the children: a record below that leads back here finds it
    snapshot->fields = archivedFields(*this);
    snapshot->children = archiveSnapshots(children(), taken);
    return snapshot;
}

QVariant AFFileNode::archiveSnapshots(const std::optional<AFFileNodeList> &list, ArchiveSnapshots &taken)
{
    // Passes the same map to each record, so one that appears in several lists, or also below
    // another record, is still captured once.
    return archivedList(list, [&taken](const AFFileNodePtr &node) { return node->archiveSnapshot(taken); });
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
    // These fields live in the extra block, so they go through setters, and a decoded record
    // therefore always has that block.
    node->setPath(coder.decodeString(kPath));
    node->setLocalPath(coder.decodeString(kLocalPath));
    node->setRemotePath(coder.decodeString(kRemotePath));
    node->setNodeType(coder.decodeInt64(kNodeType));
    node->setUploadStatus(coder.decodeInt64(kUploadStatus));
    node->setUploadProgress(coder.decodeDouble(kUploadProgress));
    // Names the classes expected under this key: the array and the file record.
    const QVariant children = coder.decodeValue(kChildren, {QStringLiteral("NSArray"), archiveClassName()});
    // One check after all the reads is enough to reject the record, and it comes before the
    // children are looked at, so a failed read is not taken for a missing list.
    if (coder.failed())
        return nullptr;
    if (!children.isNull()) {
        // A null value above means the record was archived without a list, which is valid; another
        // type is reported through the coder as corrupt data.
        if (children.typeId() != QMetaType::QVariantList) {
            coder.failWithError(platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                                QStringLiteral("value for key 'children' is not an array")));
            return nullptr;
        }
        AFFileNodeList list;
        for (const QVariant &item : children.toList()) {
            // The cast gives null for an empty item as well as for an object of another class.
            // Either fails the whole record rather than silently losing a child.
            auto child = std::dynamic_pointer_cast<AFFileNode>(item.value<platform::CodablePtr>());
            if (!child) {
                coder.failWithError(platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                                    QStringLiteral("children holds a value that is not a file record")));
                return nullptr;
            }
            list << child; // parent links are not restored
        }
        // parent() stays null for these children; a caller that needs the link must call setParent
        // itself.
        node->setChildren(list);
    }
    // Fields that are not archived start over in a decoded record.
    node->m_fileExtension = QString();
    node->m_createTime = QDateTime();
    node->m_modifyTime = QDateTime();
    node->m_downloadURL = QString();
    node->m_thumbnailURL = QString();
    node->m_labelIDs = QVariant();
    // Not worked out again from the name: until a caller sets the type and extension, iconName()
    // gives "unknown" for a decoded file and isSupportedPreview() is false. The SHA-1 is archived,
    // so signed picture addresses can still be built.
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
    // Repeated calls, also from several threads, register the class once, and each call returns
    // only when the registration is done.
    std::call_once(once, [] {
        platform::registerCodableClass(archiveClassName(), [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr {
            return AFFileNode::initWithCoder(coder);
        });
    });
}
