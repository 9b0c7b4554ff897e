/*
 * Converts task lists to and from a keyed archive. Writing has an in-memory path and a streaming
 * path, and both leave out null pointers. The two decoders share one reader and differ only in how
 * they treat list elements that are not tasks.
 */
#include "transfer/AFTaskListFile.h"

#include "platform/keyed_archive.h"
#include "platform/keyed_archive_list_writer.h"

namespace {

platform::Error damaged(const QString &why)
{
    return platform::Error(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                           QStringLiteral("The data couldn't be read because it isn't in the correct format: %1").arg(why));
}

// Sets either `tasks` or `error`, never both. An empty list is a success with no tasks, not
// damage.
AFTaskListFile::ReadResult read(const QByteArray &data, bool keepOnlyTasks)
{
    // Comes before unarchiving, which has to be able to create AFTransferTask objects.
    AFTransferTask::registerCodableClass();
    AFTaskListFile::ReadResult result;
    platform::OptionalError error;
    const QVariant root = platform::unarchivedValue(data, AFTaskListFile::allowedClasses(), &error);
    if (error) {
        result.error = error;
        return result;
    }
    if (root.typeId() != QMetaType::QVariantList) {
        result.error = damaged(QStringLiteral("the root is not a list of tasks"));
        return result;
    }
    QList<AFTransferTaskPtr> tasks;
    const QVariantList items = root.toList();
    tasks.reserve(items.size());
    for (const QVariant &item : items) {
        // The type is checked before the value is taken out, and the cast then rejects allowed
        // classes that are not tasks, such as a file node.
        auto task = item.metaType() == QMetaType::fromType<platform::CodablePtr>()
                        ? std::dynamic_pointer_cast<AFTransferTask>(item.value<platform::CodablePtr>())
                        : nullptr;
        if (task) {
            // Order is kept. For a task, a string and a task, the strict reading fails at the
            // string and the compatible one returns both tasks.
            tasks.append(task);
        } else if (!keepOnlyTasks) {
            result.error = damaged(QStringLiteral("the list holds something other than a task"));
            return result;
        }
    }
    result.tasks = tasks;
    return result;
}

} // namespace

const QStringList &AFTaskListFile::allowedClasses()
{
    static const QStringList classes = {
        QStringLiteral("NSArray"),        QStringLiteral("NSMutableArray"), QStringLiteral("AFTransferTask"),
        QStringLiteral("AFFileNode"),     QStringLiteral("NSDictionary"),   QStringLiteral("NSMutableDictionary"),
        QStringLiteral("NSString"),       QStringLiteral("NSNumber"),       QStringLiteral("NSDate"),
        QStringLiteral("NSError"),        QStringLiteral("NSNull"),         QStringLiteral("NSURL"),
        QStringLiteral("NSValue"),        QStringLiteral("NSHTTPCookie"),   QStringLiteral("NSHTTPCookieStorage"),
        QStringLiteral("NSIndexSet"),     QStringLiteral("NSMutableIndexSet"), QStringLiteral("NSSet"),
        QStringLiteral("NSMutableSet"),   QStringLiteral("NSData"),         QStringLiteral("NSMutableData"),
        QStringLiteral("NSUUID"),
    };
    return classes;
}

QByteArray AFTaskListFile::encode(const QList<AFTransferTaskPtr> &tasks, platform::OptionalError *error)
{
    QVariantList list;
    list.reserve(tasks.size());
    for (const AFTransferTaskPtr &task : tasks) {
        if (task)
            list.append(QVariant::fromValue(platform::CodablePtr(task)));
    }
    return platform::archivedData(QVariant(list), error);
}

platform::OptionalError AFTaskListFile::write(const QString &path, const QList<AFTransferTaskPtr> &tasks,
                                              const platform::AtomicWriteOptions &options)
{
    // The loop does not check single appends; finish() returns the error of the whole write, so
    // its result must be passed on.
    platform::KeyedArchiveListWriter list(path, options);
    for (const AFTransferTaskPtr &task : tasks) {
        if (task)
            list.append(*task);
    }
    return list.finish();
}

AFTaskListFile::ReadResult AFTaskListFile::decode(const QByteArray &data)
{
    return read(data, false);
}

// Lenient about elements only: an archive that cannot be read or a root that is not a list still
// fails.
AFTaskListFile::ReadResult AFTaskListFile::decodeCompatible(const QByteArray &data)
{
    return read(data, true);
}
