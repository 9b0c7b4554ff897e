/*
 * Builds file and folder records and carries them through the keyed archive. encodeWithCoder and
 * initWithCoder share one set of keys, and registerCodableClass ties the archived class name to
 * initWithCoder, so it has to run before such an archive is decoded.
 */
#include "files/AFFileNode.h"

#include <mutex>

namespace {
// These strings are part of the archive format. Changing one leaves that field unfound in archives
// already written.
const QString kFileID = QStringLiteral("fileID");
const QString kParentID = QStringLiteral("parentID");
const QString kFileName = QStringLiteral("fileName");
const QString kIsDirectory = QStringLiteral("isDirectory");
} // namespace

AFFileNode::AFFileNode(QString fileID, QString parentID, QString fileName, bool isDirectory)
    : m_fileID(std::move(fileID)), m_parentID(std::move(parentID)), m_fileName(std::move(fileName)),
      m_isDirectory(isDirectory)
{
}

std::shared_ptr<AFFileNode> AFFileNode::create(const QString &fileID, const QString &parentID,
                                               const QString &fileName, bool isDirectory)
{
    return std::make_shared<AFFileNode>(fileID, parentID, fileName, isDirectory);
}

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
    coder.encodeBool(kIsDirectory, m_isDirectory);
}

std::shared_ptr<AFFileNode> AFFileNode::initWithCoder(platform::KeyedUnarchiver &coder)
{
    auto node = std::make_shared<AFFileNode>();
    node->m_fileID = coder.decodeString(kFileID);
    node->m_parentID = coder.decodeString(kParentID);
    node->m_fileName = coder.decodeString(kFileName);
    node->m_isDirectory = coder.decodeBool(kIsDirectory);
    // One check covers the four reads above; on failure the partly filled record is dropped and
    // the caller gets null.
    if (coder.failed())
        return nullptr;
    return node;
}

void AFFileNode::registerCodableClass()
{
    static std::once_flag once;
    // Threads that arrive during the first registration wait here until it is done, so on return
    // the class is known to the decoder.
    std::call_once(once, [] {
        platform::registerCodableClass(archiveClassName(), [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr {
            return AFFileNode::initWithCoder(coder);
        });
    });
}
