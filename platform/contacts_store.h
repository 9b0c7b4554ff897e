#pragma once

#include "platform/error.h"
#include "platform/privacy_access.h"
#include "platform/vcard_reader.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The address book: the ".vcf" files of one folder and its subfolders, where sync tools
// (vdirsyncer, a desktop address book's export) keep the user's contacts. The folder is the
// preference "AFBackupContactsFolder", by default "contacts" in the data home.
namespace platform {

inline const QString kContactsFolderPreferenceKey = QStringLiteral("AFBackupContactsFolder");

class ContactStore {
public:
    static QString contactsFolder();

    // Authorized when the folder can be read, Denied otherwise; nothing is ever asked.
    static AuthorizationStatus authorizationStatusForContacts();
    // Answers at once, on the calling thread: granted exactly when authorised, never an error.
    static void requestAccessForContacts(const std::function<void(bool granted, const OptionalError &error)> &handler);

    // The contacts of every readable ".vcf" file (any case) below the folder, files in path
    // order, cards in file order. Unreadable files and files that hold no card are skipped; links
    // to folders are not followed. A folder that cannot be read gives an error.
    static std::optional<QList<VCardContact>> unifiedContacts(OptionalError *error = nullptr);

    // The text shown for a label of LabeledValue: "手机", "住宅", "工作", "主要", "传真", "其他",
    // or "" for none.
    static QString localizedStringForLabel(const QString &label);
};

} // namespace platform
