/*
 * Searches a drive folder's listing for a file by name and SHA-1, and reads the folder id out of
 * an upload target. findFile puts the question and the progress into one shared Walk; readPage
 * fetches a page, and its callback either answers or calls readPage for the next, so a walk has
 * one page in flight at a time.
 */
#include "upload/AFUploadedFileLookup.h"

#include "files/AFFileOperationManager.h"
#include "model/AFFileConstants.h"

#include <QRegularExpression>

#include <memory>

namespace {

struct Walk {
    QString folderID;
    QString name;
    QString sha1;
    AFUploadedFileLookup::Completion completion;
    qint64 seen = 0;
    QString previousFirstID;
};

void readPage(const std::shared_ptr<Walk> &walk, qint64 page)
{
    AFFileOperationManager::sharedManager()->getFileListInDirectory(
        walk->folderID, page, AFDefaultListLimit, QStringLiteral("file_name"), true,
        [walk, page](const AFFileNodeList &files, qint64 totalCount, const platform::OptionalError &error) {
            if (error) {
                walk->completion(false, error);
                return;
            }
            for (const AFFileNodePtr &file : files) {
                if (file && !file->isDirectory() && file->fileName() == walk->name
                    && file->sha1().compare(walk->sha1, Qt::CaseInsensitive) == 0) {
                    walk->completion(true, std::nullopt);
                    return;
                }
            }
            // A page that repeats the last one means the host ignores the offset: the end.
            const QString firstID = files.isEmpty() || !files.first() ? QString() : files.first()->fileID();
            // A first entry without an id leaves firstID empty, which must not count as a repeat.
            const bool repeated = !firstID.isEmpty() && firstID == walk->previousFirstID;
            walk->previousFirstID = firstID;
            walk->seen += files.size();
            if (files.isEmpty() || repeated || walk->seen >= totalCount) {
                walk->completion(false, std::nullopt);
                return;
            }
            // Checked after the end tests, so a listing that ends at the ceiling is a plain "not
            // found" rather than an error.
            if (const platform::OptionalError tooMany = AFFileOperationManager::listingCeilingError(walk->seen)) {
                walk->completion(false, tooMany);
                return;
            }
            readPage(walk, page + 1);
        });
}

} // namespace

std::optional<QString> AFUploadedFileLookup::folderOfTarget(const QString &target)
{
    // "U_1_57" gives "57", while "U_1_57_9" does not match.
    static const QRegularExpression rule(QStringLiteral("^U_\\d+_(\\d+)$"));
    const QRegularExpressionMatch match = rule.match(target);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

void AFUploadedFileLookup::findFile(const QString &folderID, const QString &name, const QString &sha1,
                                    Completion completion)
{
    // Answered before the call returns. An empty SHA-1 would also compare equal to that of an
    // entry that carries none.
    if (folderID.isEmpty() || name.isEmpty() || sha1.isEmpty()) {
        completion(false, std::nullopt);
        return;
    }
    readPage(std::make_shared<Walk>(Walk{folderID, name, sha1, std::move(completion), 0, QString()}), 0);
}
