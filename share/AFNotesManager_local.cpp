// What the notes client answers without a request: the empty listings, the import, and a refusal
// for every change the service's notes API does not offer here.
#include "share/AFNotesManager.h"

#include <QStringDecoder>

namespace {

// The refusals share this one error, so a caller can recognise them by domain and code (-2)
// without comparing the text.
platform::Error unsupported()
{
    return platform::Error(AFNotesManagerErrorDomain, AFNotesManagerErrorUnsupported, QStringLiteral("暂不支持该操作"));
}

// Runs the completion before the calling method returns, so a caller must be ready for the answer
// while still inside its own call. Without a completion the refusal leaves no trace.
void refuse(const AFNotesManager::BoolCompletion &completion)
{
    if (completion)
        completion(false, unsupported());
}

void refuse(const AFNotesManager::IdentifierCompletion &completion)
{
    if (completion)
        completion(false, std::nullopt, unsupported());
}

} // namespace

void AFNotesManager::updateNote(const AFNotePtr &, const QString &, BoolCompletion completion) { refuse(completion); }

// An empty list without an error: the caller sees "no categories", not a refusal.
void AFNotesManager::fetchCategoriesWithCompletion(CategoriesCompletion completion)
{
    if (completion)
        completion({}, std::nullopt);
}

void AFNotesManager::createCategory(const AFNoteCategory &, IdentifierCompletion completion) { refuse(completion); }

void AFNotesManager::updateCategory(const AFNoteCategory &, BoolCompletion completion) { refuse(completion); }

void AFNotesManager::deleteCategory(const QString &, BoolCompletion completion) { refuse(completion); }

void AFNotesManager::moveCategory(const AFNoteCategory &, qint64, BoolCompletion completion) { refuse(completion); }

void AFNotesManager::fetchAttachmentsForNote(const QString &, AttachmentsCompletion completion)
{
    if (completion)
        completion({}, std::nullopt);
}

void AFNotesManager::uploadAttachment(const QByteArray &, const QString &, const QString &,
                                      IdentifierCompletion completion)
{
    refuse(completion);
}

void AFNotesManager::deleteAttachment(const QString &, const QString &, BoolCompletion completion)
{
    refuse(completion);
}

// Answers with what m_recentTags holds at the moment of the call and sends nothing to refresh it.
void AFNotesManager::fetchRecentTagsWithCompletion(TagsCompletion completion)
{
    if (completion)
        completion(m_recentTags, std::nullopt);
}

void AFNotesManager::addTags(const QStringList &, const QString &, BoolCompletion completion) { refuse(completion); }

void AFNotesManager::removeTags(const QStringList &, const QString &, BoolCompletion completion) { refuse(completion); }

void AFNotesManager::pinNote(const QString &, bool, BoolCompletion completion) { refuse(completion); }

void AFNotesManager::setNotePublic(const QString &, bool, BoolCompletion completion) { refuse(completion); }

void AFNotesManager::exportNote(const QString &, const QString &, DataCompletion completion)
{
    if (completion)
        completion({}, unsupported());
}

void AFNotesManager::importNoteFromData(const QByteArray &data, const QString &, ImportCompletion completion)
{
    // The note is stored nowhere and reaches the caller through the completion alone, so without
    // one there is nothing to do.
    if (!completion)
        return;
    auto note = std::make_shared<AFNote>();
    note->setTitle(QStringLiteral("Imported Note"));
    // Bytes that are not UTF-8 leave the content unset (empty).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The QString type matters: decode() returns a lazy object, and the conversion that sets the
    // error flag runs on this assignment. With auto, hasError() below would be asked too early.
    const QString content = decoder.decode(data);
    if (!decoder.hasError())
        note->setContent(content);
    // Success is reported for undecodable bytes too; the note then has its title and no content.
    completion(true, note, std::nullopt);
}
