#pragma once

#include "platform/keyed_archive.h"

#include <QList>
#include <QString>

#include <memory>

// The shared record of one cloud file or folder. Records are compared by identity (hold them by
// AFFileNodePtr and compare the pointers); there is no value equality. Fields are set while a
// record is being built, before it is shared with other threads.
//
// Archived with secure coding under the class name "AFFileNode"; decoding needs "AFFileNode" in
// the allowed classes (registerCodableClass() makes the class known to the decoder).
class AFFileNode : public platform::Codable {
public:
    AFFileNode() = default;
    AFFileNode(QString fileID, QString parentID, QString fileName, bool isDirectory);

    static std::shared_ptr<AFFileNode> create(const QString &fileID, const QString &parentID,
                                              const QString &fileName, bool isDirectory = false);

    // The service's file or folder identifier; empty when unknown.
    QString fileID() const { return m_fileID; }
    void setFileID(const QString &value) { m_fileID = value; }
    // The identifier of the containing folder ("0" is the root); empty when unknown.
    QString parentID() const { return m_parentID; }
    void setParentID(const QString &value) { m_parentID = value; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString &value) { m_fileName = value; }
    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool value) { m_isDirectory = value; }

    // platform::Codable
    QString className() const override;
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static std::shared_ptr<AFFileNode> initWithCoder(platform::KeyedUnarchiver &coder);

    static const QString &archiveClassName();
    // Registers the decoding factory (idempotent, thread-safe).
    static void registerCodableClass();

private:
    QString m_fileID;
    QString m_parentID;
    QString m_fileName;
    bool m_isDirectory = false;
};

using AFFileNodePtr = std::shared_ptr<AFFileNode>;
using AFFileNodeList = QList<AFFileNodePtr>;

Q_DECLARE_METATYPE(AFFileNodePtr)
