#pragma once

#include "platform/keyed_archive.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

// One note of the user's notes on the life host. The notes client reads it from and sends it as
// JSON (AFNotesManager::parseNoteFromDictionary, dictionaryFromNote) and keeps its notes list in
// the preferences as a keyed archive of these records. Notes are shared by identity: the client
// fills in the identifier of a note it created and puts an updated note object in place of the
// listed one.
//
// The identifier and the category may be unset, which is not the same as empty: an unset
// identifier is a note the service has not stored yet, an empty one is sent as it is.
class AFNote : public platform::Codable {
public:
    const std::optional<QString> &noteId() const { return m_noteId; }
    void setNoteId(std::optional<QString> value) { m_noteId = std::move(value); }
    const QString &title() const { return m_title; }
    void setTitle(const QString &value) { m_title = value; }
    const QString &content() const { return m_content; }
    void setContent(const QString &value) { m_content = value; }
    qint64 type() const { return m_type; }
    void setType(qint64 value) { m_type = value; }
    const std::optional<QString> &categoryId() const { return m_categoryId; }
    void setCategoryId(std::optional<QString> value) { m_categoryId = std::move(value); }
    const QString &categoryName() const { return m_categoryName; }
    void setCategoryName(const QString &value) { m_categoryName = value; }
    // The reply's values as they came (texts, numbers, maps).
    const QVariantList &tags() const { return m_tags; }
    void setTags(const QVariantList &value) { m_tags = value; }
    const QVariantList &attachments() const { return m_attachments; }
    void setAttachments(const QVariantList &value) { m_attachments = value; }
    bool isPublic() const { return m_isPublic; }
    void setIsPublic(bool value) { m_isPublic = value; }
    bool isPinned() const { return m_isPinned; }
    void setIsPinned(bool value) { m_isPinned = value; }
    bool hasAttachment() const { return m_hasAttachment; }
    void setHasAttachment(bool value) { m_hasAttachment = value; }
    // Invalid when the service gave none.
    const QDateTime &createTime() const { return m_createTime; }
    void setCreateTime(const QDateTime &value) { m_createTime = value; }
    const QDateTime &updateTime() const { return m_updateTime; }
    void setUpdateTime(const QDateTime &value) { m_updateTime = value; }

    // Every field equal (two records, not the same note).
    bool hasSameFields(const AFNote &other) const;

    // ---- platform::Codable --------------------------------------------------------------------
    QString className() const override { return archiveClassName(); }
    void encodeWithCoder(platform::KeyedArchiver &coder) const override;
    static QString archiveClassName() { return QStringLiteral("AFNote"); }
    // The classes an archived notes list may hold: the allow-list to decode it with. Makes the
    // record class known to the decoder.
    static QStringList archiveClasses();

private:
    static std::shared_ptr<AFNote> initWithCoder(platform::KeyedUnarchiver &coder);

    std::optional<QString> m_noteId;
    QString m_title;
    QString m_content;
    qint64 m_type = 0;
    std::optional<QString> m_categoryId;
    QString m_categoryName;
    QVariantList m_tags;
    QVariantList m_attachments;
    bool m_isPublic = false;
    bool m_isPinned = false;
    bool m_hasAttachment = false;
    QDateTime m_createTime;
    QDateTime m_updateTime;
};

using AFNotePtr = std::shared_ptr<AFNote>;
using AFNoteList = QList<AFNotePtr>;

// A notes category. The client offers no category operations, so nothing makes one yet.
struct AFNoteCategory {
    QString categoryId;
    QString name;
    quint32 color = 0xFF000000; // 0xAARRGGBB
    qint64 noteCount = 0;
    qint64 sortIndex = 0;
    QDateTime createTime;
};

// A notes list as the root value of its archive, and back. A root that is not a list gives
// nullopt; items that are not notes are left out.
QVariant AFArchivableNotes(const AFNoteList &notes);
std::optional<AFNoteList> AFNotesFromArchivedValue(const QVariant &root);
