/*
 * Reads contacts from vCard files below one folder, which takes the place of a system address
 * book. Access is judged by whether that folder can be read, and the folder is looked up in the
 * preferences on each call, so a changed setting takes effect at the next one. No state is kept
 * between calls.
 */
#include "platform/contacts_store.h"

#include "platform/standard_paths.h"
#include "platform/user_defaults.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>

#include <algorithm>

namespace platform {

QString ContactStore::contactsFolder()
{
    const QString configured = UserDefaults::standardUserDefaults().stringForKey(kContactsFolderPreferenceKey).trimmed();
    // The value is trimmed before this test, so a preference of nothing but spaces counts as
    // unset.
    return configured.isEmpty() ? dataHomeDirectory() + QStringLiteral("/contacts") : configured;
}

AuthorizationStatus ContactStore::authorizationStatusForContacts() { return folderAuthorizationStatus(contactsFolder()); }

void ContactStore::requestAccessForContacts(const std::function<void(bool granted, const OptionalError &error)> &handler)
{
    if (handler)
        handler(authorizationStatusForContacts() == AuthorizationStatus::Authorized, std::nullopt);
}

std::optional<QList<VCardContact>> ContactStore::unifiedContacts(OptionalError *error)
{
    const QString folder = contactsFolder();
    if (folderAuthorizationStatus(folder) != AuthorizationStatus::Authorized) {
        if (error)
            *error = Error(kCocoaErrorDomain, kFileReadNoPermissionError, QStringLiteral("无法读取通讯录文件夹"),
                           {{QStringLiteral("NSFilePath"), folder}});
        return std::nullopt;
    }
    QStringList files;
    // Without QDir::Hidden the iterator would leave out files whose names start with a dot.
    QDirIterator it(folder, QDir::Files | QDir::Readable | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".vcf"), Qt::CaseInsensitive))
            files << path;
    }
    // The iterator promises no order; sorting whole paths keeps the result the same from run to
    // run.
    std::sort(files.begin(), files.end());
    QList<VCardContact> contacts;
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        contacts += readVCards(file.readAll());
    }
    return contacts;
}

QString ContactStore::localizedStringForLabel(const QString &label)
{
    static const QHash<QString, QString> kTexts{
        {QStringLiteral("cell"), QStringLiteral("手机")}, {QStringLiteral("home"), QStringLiteral("住宅")},
        {QStringLiteral("work"), QStringLiteral("工作")}, {QStringLiteral("main"), QStringLiteral("主要")},
        {QStringLiteral("fax"), QStringLiteral("传真")},  {QStringLiteral("other"), QStringLiteral("其他")},
    };
    // Keys match by exact case: "cell" is found, "Cell" gives the empty string.
    return kTexts.value(label);
}

} // namespace platform
