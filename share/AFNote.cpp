/*
 * Writes notes to a keyed archive, reads them back and compares two notes field by field.
 * encodeWithCoder and initWithCoder mirror each other over one set of keys. archiveClasses
 * registers the factory that calls initWithCoder and returns the class names for reading, so
 * asking for the list also readies the class for decoding. AFArchivableNotes and
 * AFNotesFromArchivedValue convert between a note list and a variant list of archivable objects.
 */
#include "share/AFNote.h"

#include <mutex>

namespace {

// These texts are the keys inside saved archives; after a change to one, a value stored under the
// old key is no longer found.
const QString kNoteId = QStringLiteral("noteId");
const QString kTitle = QStringLiteral("title");
const QString kContent = QStringLiteral("content");
const QString kType = QStringLiteral("type");
const QString kCategoryId = QStringLiteral("categoryId");
const QString kCategoryName = QStringLiteral("categoryName");
const QString kTags = QStringLiteral("tags");
const QString kAttachments = QStringLiteral("attachments");
const QString kIsPublic = QStringLiteral("isPublic");
const QString kIsPinned = QStringLiteral("isPinned");
const QString kHasAttachment = QStringLiteral("hasAttachment");
const QString kCreateTime = QStringLiteral("createTime");
const QString kUpdateTime = QStringLiteral("updateTime");

// The plain values a tag or attachment list may hold.
const QStringList kPlainClasses{QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("NSString"),
                                QStringLiteral("NSNumber")};

void encodeOptionalString(platform::KeyedArchiver &coder, const QString &key, const std::optional<QString> &value)
{
    // An unset text is "$null"; a set one is a string, even when empty (never the null QString).
    coder.encodeString(key, value ? (value->isNull() ? QStringLiteral("") : *value) : QString());
}

std::optional<QString> decodeOptionalString(platform::KeyedUnarchiver &coder, const QString &key)
{
    // Keeps unset and empty apart: whatever is not stored as a string, a missing key included,
    // comes back unset, while a stored empty string comes back set.
    if (coder.typeOfValueForKey(key) != platform::KeyedUnarchiver::ValueType::String)
        return std::nullopt;
    const QString value = coder.decodeString(key);
    return value.isNull() ? QStringLiteral("") : value;
}

} // namespace

bool AFNote::hasSameFields(const AFNote &other) const
{
    // An unset noteId differs from an empty one. A new field has to be added here and in both
    // coder methods, or comparisons ignore it and saving loses it.
    return m_noteId == other.m_noteId && m_title == other.m_title && m_content == other.m_content
        && m_type == other.m_type && m_categoryId == other.m_categoryId && m_categoryName == other.m_categoryName
        && m_tags == other.m_tags && m_attachments == other.m_attachments && m_isPublic == other.m_isPublic
        && m_isPinned == other.m_isPinned && m_hasAttachment == other.m_hasAttachment
        && m_createTime == other.m_createTime && m_updateTime == other.m_updateTime;
}

void AFNote::encodeWithCoder(platform::KeyedArchiver &coder) const
{
    encodeOptionalString(coder, kNoteId, m_noteId);
    coder.encodeString(kTitle, m_title);
    coder.encodeString(kContent, m_content);
    coder.encodeInt64(kType, m_type);
    encodeOptionalString(coder, kCategoryId, m_categoryId);
    coder.encodeString(kCategoryName, m_categoryName);
    coder.encodeValue(kTags, m_tags);
    coder.encodeValue(kAttachments, m_attachments);
    coder.encodeBool(kIsPublic, m_isPublic);
    coder.encodeBool(kIsPinned, m_isPinned);
    coder.encodeBool(kHasAttachment, m_hasAttachment);
    coder.encodeDate(kCreateTime, m_createTime);
    coder.encodeDate(kUpdateTime, m_updateTime);
}

std::shared_ptr<AFNote> AFNote::initWithCoder(platform::KeyedUnarchiver &coder)
{
    auto note = std::make_shared<AFNote>();
    note->m_noteId = decodeOptionalString(coder, kNoteId);
    note->m_title = coder.decodeString(kTitle);
    note->m_content = coder.decodeString(kContent);
    note->m_type = coder.decodeInt64(kType);
    note->m_categoryId = decodeOptionalString(coder, kCategoryId);
    note->m_categoryName = coder.decodeString(kCategoryName);
    // toList gives an empty list when the decoded value is a dictionary instead of a list.
    note->m_tags = coder.decodeValue(kTags, kPlainClasses).toList();
    note->m_attachments = coder.decodeValue(kAttachments, kPlainClasses).toList();
    note->m_isPublic = coder.decodeBool(kIsPublic);
    note->m_isPinned = coder.decodeBool(kIsPinned);
    note->m_hasAttachment = coder.decodeBool(kHasAttachment);
    note->m_createTime = coder.decodeDate(kCreateTime);
    note->m_updateTime = coder.decodeDate(kUpdateTime);
    // Tested once after the last read, so a failure recorded along the way discards the whole note
    // instead of returning it half filled.
    return coder.failed() ? nullptr : note;
}

QStringList AFNote::archiveClasses()
{
    static std::once_flag once;
    // call_once limits the registration to one run, even when several threads ask at the same
    // time.
    std::call_once(once, [] {
        platform::registerCodableClass(
            archiveClassName(),
            [](platform::KeyedUnarchiver &coder) -> platform::CodablePtr { return initWithCoder(coder); });
    });
    return kPlainClasses + QStringList{QStringLiteral("NSDate"), archiveClassName()};
}

QVariant AFArchivableNotes(const AFNoteList &notes)
{
    QVariantList items;
    items.reserve(notes.size());
    for (const AFNotePtr &note : notes) {
        // The cast shares the note instead of copying it, and stores it under the base pointer
        // type that AFNotesFromArchivedValue asks the variant for.
        if (note)
            items << QVariant::fromValue(platform::CodablePtr(note));
    }
    return items;
}

std::optional<AFNoteList> AFNotesFromArchivedValue(const QVariant &root)
{
    // nullopt means that the root is not a list; an empty list gives an empty AFNoteList, so
    // callers can tell the two apart.
    if (root.metaType().id() != QMetaType::QVariantList)
        return std::nullopt;
    AFNoteList notes;
    for (const QVariant &item : root.toList()) {
        // An entry of another type gives a null pointer and is dropped: a list of note, text, note
        // yields two notes.
        if (auto note = std::dynamic_pointer_cast<AFNote>(item.value<platform::CodablePtr>()))
            notes << note;
    }
    return notes;
}
