// The Linux stand-ins of the address book and the photo library: the vCard reader, the contacts
// folder (setting, default, skipped files, access) and the Pictures folder.
#include "platform/contacts_store.h"
#include "platform/privacy_access.h"
#include "platform/standard_paths.h"
#include "platform/user_defaults.h"

#include "tests/support/qstring_printer.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <gtest/gtest.h>

namespace platform {
// Readable failures.
inline void PrintTo(const LabeledValue &v, std::ostream *out) { *out << '(' << v.label.toStdString() << ' ' << v.value.toStdString() << ')'; }
} // namespace platform

namespace {

using platform::LabeledValue;

// What a row expects of one card. The lists compare in order, so phones and addresses must come
// out as they stand in the card, and an empty label means that no known type was given.
struct Expected {
    QString given;
    QString family;
    QList<LabeledValue> phones;
    QList<LabeledValue> emails;
};

// Missing parent folders are created and old content is replaced. The file closes on return, so
// the bytes can be read at once. The assertion requires a void function and ends just this helper,
// not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// "N" lists the family name before the given name. A folded line is joined by removing the line
// break and the one blank or tab after it, so "San" and " feng" give "Sanfeng". Separators are
// found before escapes are undone: "O\,Brien\;Jr;A&B+C" splits at its last semicolon alone, into
// family "O,Brien;Jr" and given "A&B+C".
TEST(VCardReader, CardsOfBothVersions)
{
    struct Row {
        const char *label;
        QByteArray text;
        QList<Expected> contacts;
    };
    // Types may come as a comma list, as repeated parameters, in quotes or bare, and in either
    // case. CELL,VOICE gives "cell", while WORK with FAX gives "fax". A type such as "pref" gives
    // no label, the group prefix "item1." is ignored and "tel:" is cut from the number. Without
    // "N", the whole "FN" text becomes the given name. A card that lacks its END line is dropped
    // entirely.
    const QList<Row> rows = {
        {"3.0 with TYPE lists",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Wang;Fang;;;\r\nFN:Fang Wang\r\nTEL;TYPE=CELL,VOICE:+86 138 0000 0000\r\n"
         "TEL;TYPE=WORK;TYPE=FAX:010-1234\r\nEMAIL;TYPE=INTERNET,HOME:fang@example.com\r\nEND:VCARD\r\n",
         {{QStringLiteral("Fang"), QStringLiteral("Wang"),
           {{QStringLiteral("cell"), QStringLiteral("+86 138 0000 0000")}, {QStringLiteral("fax"), QStringLiteral("010-1234")}},
           {{QStringLiteral("home"), QStringLiteral("fang@example.com")}}}}},
        {"4.0 with quoted types and a tel: address",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Li Lei\nN:Li;Lei;;;\nTEL;VALUE=uri;TYPE=\"work,voice\";PREF=1:tel:+1-555-0100\n"
         "TEL;TYPE=main:400-800\nEMAIL;TYPE=other:lei@example.org\nEMAIL:plain@example.org\nEND:VCARD\n",
         {{QStringLiteral("Lei"), QStringLiteral("Li"),
           {{QStringLiteral("work"), QStringLiteral("+1-555-0100")}, {QStringLiteral("main"), QStringLiteral("400-800")}},
           {{QStringLiteral("other"), QStringLiteral("lei@example.org")}, {QString(), QStringLiteral("plain@example.org")}}}}},
        {"several per file, grouped properties and bare types",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:A;One;;;\r\nitem1.TEL;type=pref:111\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:B;Two;;;\r\nTEL;HOME:222\r\nEND:VCARD\r\n",
         {{QStringLiteral("One"), QStringLiteral("A"), {{QString(), QStringLiteral("111")}}, {}},
          {QStringLiteral("Two"), QStringLiteral("B"), {{QStringLiteral("home"), QStringLiteral("222")}}, {}}}},
        {"folded lines",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zhang;San\r\n feng;;;\r\nEMAIL;TYPE=WORK:zhang.sanfeng@exa\r\n\tmple.com\r\nEND:VCARD\r\n",
         {{QStringLiteral("Sanfeng"), QStringLiteral("Zhang"), {}, {{QStringLiteral("work"), QStringLiteral("zhang.sanfeng@example.com")}}}}},
        {"no N: the formatted name",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Acme\\, Inc.\nTEL;TYPE=cell:999\nEND:VCARD\n",
         {{QStringLiteral("Acme, Inc."), QString(), {{QStringLiteral("cell"), QStringLiteral("999")}}, {}}}},
        {"escaped commas and semicolons",
         "BEGIN:VCARD\nVERSION:3.0\nN:O\\,Brien\\;Jr;A&B+C;;;\nEND:VCARD\n",
         {{QStringLiteral("A&B+C"), QStringLiteral("O,Brien;Jr"), {}, {}}}},
        {"no vCard at all", "Name,Phone\nWang,123\n", {}},
        {"a card without END", "BEGIN:VCARD\nN:Cut;Off;;;\nTEL:1\n", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const QList<platform::VCardContact> contacts = platform::readVCards(row.text);
        // The loop indexes both lists with the same `i`, so it must not start when their lengths
        // differ.
        ASSERT_EQ(contacts.size(), row.contacts.size());
        for (qsizetype i = 0; i < contacts.size(); ++i) {
            EXPECT_EQ(contacts[i].givenName, row.contacts[i].given);
            EXPECT_EQ(contacts[i].familyName, row.contacts[i].family);
            EXPECT_EQ(contacts[i].phoneNumbers, row.contacts[i].phones);
            EXPECT_EQ(contacts[i].emailAddresses, row.contacts[i].emails);
        }
    }
}

// Two steps are checked in a row: the type list is reduced to one label, then that label is turned
// into the text to display.
TEST(VCardReader, LabelsAndTheirTexts)
{
    struct Row {
        QStringList types;
        const char *label;
        const char *text;
    };
    // "fax" wins over the place, so home with fax is "fax". "iphone" counts as "cell". The types
    // "voice", "internet" and "pref" say nothing about the kind, so alone they give an empty
    // label, and an empty label gives an empty text.
    const Row rows[] = {
        {{QStringLiteral("cell"), QStringLiteral("voice")}, "cell", "手机"},
        {{QStringLiteral("iphone")}, "cell", "手机"},
        {{QStringLiteral("home")}, "home", "住宅"},
        {{QStringLiteral("work"), QStringLiteral("pref")}, "work", "工作"},
        {{QStringLiteral("main")}, "main", "主要"},
        {{QStringLiteral("home"), QStringLiteral("fax")}, "fax", "传真"},
        {{QStringLiteral("other")}, "other", "其他"},
        {{QStringLiteral("voice"), QStringLiteral("internet")}, "", ""},
        {{}, "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.types.join(QLatin1Char(',')).toStdString());
        const QString label = platform::vCardLabelForTypes(row.types);
        EXPECT_EQ(label, QString::fromLatin1(row.label));
        EXPECT_EQ(platform::ContactStore::localizedStringForLabel(label), QString::fromUtf8(row.text));
    }
}

// Access follows from the folder itself: a missing one is denied, an existing one is authorized.
// The first checks therefore need a data folder in which "contacts" has not been created yet.
TEST(ContactStore, FolderIsReadInPathOrderAndSkipsWhatIsNoAddressBook)
{
    const QString folder = platform::dataHomeDirectory() + QStringLiteral("/contacts");
    EXPECT_EQ(platform::ContactStore::contactsFolder(), folder);
    // Missing: denied, and reading fails.
    EXPECT_EQ(platform::ContactStore::authorizationStatusForContacts(), platform::AuthorizationStatus::Denied);
    platform::OptionalError error;
    // Failure shows in two ways, an empty result and a filled error.
    EXPECT_FALSE(platform::ContactStore::unifiedContacts(&error));
    ASSERT_TRUE(error);

    // "b" is written before "a" on purpose, so that the order of creation cannot pass for the
    // order by path.
    writeFile(folder + QStringLiteral("/b.vcf"), "BEGIN:VCARD\nN:B;Second;;;\nEND:VCARD\n");
    // The extension counts in any case.
    writeFile(folder + QStringLiteral("/a.VCF"), "BEGIN:VCARD\nN:A;First;;;\nEND:VCARD\n");
    writeFile(folder + QStringLiteral("/book/c.vcf"), "BEGIN:VCARD\nN:C;Third;;;\nEND:VCARD\n");
    // This holds a valid card, so its name alone must keep it out.
    writeFile(folder + QStringLiteral("/notes.txt"), "BEGIN:VCARD\nN:X;Not;;;\nEND:VCARD\n");
    writeFile(folder + QStringLiteral("/garbage.vcf"), QByteArray("\x00\xff\xfe not a card", 16));
    // Unreadable: a link to nothing, and (for anyone but root) a file without read permission.
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/gone.vcf"), folder + QStringLiteral("/dangling.vcf")));
    writeFile(folder + QStringLiteral("/locked.vcf"), "BEGIN:VCARD\nN:L;Locked;;;\nEND:VCARD\n");
    // Root can read the file whatever its permissions, and "Locked" would then turn up among the
    // names. In that case the file is removed instead.
    if (::geteuid() != 0)
        QFile::setPermissions(folder + QStringLiteral("/locked.vcf"), QFileDevice::Permissions());
    else
        QFile::remove(folder + QStringLiteral("/locked.vcf"));
    // A folder whose name ends in ".vcf" is walked, not read.
    writeFile(folder + QStringLiteral("/old.vcf/d.vcf"), "BEGIN:VCARD\nN:D;Fourth;;;\nEND:VCARD\n");
    EXPECT_EQ(platform::ContactStore::authorizationStatusForContacts(), platform::AuthorizationStatus::Authorized);
    bool granted = false;
    // The callback runs before the call returns, so `granted` can be checked on the next line.
    platform::ContactStore::requestAccessForContacts([&](bool g, const platform::OptionalError &) { granted = g; });
    EXPECT_TRUE(granted);

    const auto contacts = platform::ContactStore::unifiedContacts();
    // Files that can't be read, or that hold no card, are skipped and do not make the whole read
    // fail.
    ASSERT_TRUE(contacts);
    QStringList names;
    for (const platform::VCardContact &c : *contacts)
        names << c.givenName;
    // Sorted by path: a.VCF, b.vcf, book/c.vcf, old.vcf/d.vcf. The last one shows that the search
    // goes down into a folder even if it is named like an address book.
    EXPECT_EQ(names, (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third"),
                                  QStringLiteral("Fourth")}));

    // The setting points elsewhere.
    const QString other = platform::homeDirectory() + QStringLiteral("/Address Book");
    // The setting takes effect on the next call and replaces the default folder rather than adding
    // to it: the four contacts above are gone from the result below.
    platform::UserDefaults::standardUserDefaults().setString(other, platform::kContactsFolderPreferenceKey);
    EXPECT_EQ(platform::ContactStore::contactsFolder(), other);
    EXPECT_EQ(platform::ContactStore::authorizationStatusForContacts(), platform::AuthorizationStatus::Denied);
    QDir().mkpath(other);
    EXPECT_EQ(platform::ContactStore::authorizationStatusForContacts(), platform::AuthorizationStatus::Authorized);
    // An existing but empty folder is a success with no contacts, unlike the missing folder at the
    // start, which gave no list at all.
    EXPECT_EQ(platform::ContactStore::unifiedContacts()->size(), 0);
}

// The variable and the folder are looked at anew on each call, so the answer changes as the test
// creates, locks and replaces the folder.
TEST(PhotoLibrary, PicturesFolderDecidesAccess)
{
    const QString configured = platform::homeDirectory() + QStringLiteral("/Bilder");
    qputenv("XDG_PICTURES_DIR", configured.toUtf8());
    EXPECT_EQ(platform::picturesDirectory(), configured);
    // Neither expected answer is `NotDetermined`, so a callback that never ran would be noticed.
    platform::AuthorizationStatus answered = platform::AuthorizationStatus::NotDetermined;
    platform::PhotoLibrary::requestAuthorization([&](platform::AuthorizationStatus s) { answered = s; });
    EXPECT_EQ(answered, platform::AuthorizationStatus::Denied);
    QDir().mkpath(configured);
    platform::PhotoLibrary::requestAuthorization([&](platform::AuthorizationStatus s) { answered = s; });
    EXPECT_EQ(answered, platform::AuthorizationStatus::Authorized);
    if (::geteuid() != 0) { // root reads anything
        // With write permission alone the folder exists but can't be listed, and that counts as
        // denied.
        QFile::setPermissions(configured, QFileDevice::WriteOwner);
        EXPECT_EQ(platform::PhotoLibrary::authorizationStatus(), platform::AuthorizationStatus::Denied);
        // Full owner rights come back so that the folder can be listed and removed again
        // afterwards.
        QFile::setPermissions(configured, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // A file where the folder should be.
    const QString file = platform::homeDirectory() + QStringLiteral("/Bilder.txt");
    // Existing and being readable is not enough: the path must be a folder.
    writeFile(file, "x");
    qputenv("XDG_PICTURES_DIR", file.toUtf8());
    EXPECT_EQ(platform::PhotoLibrary::authorizationStatus(), platform::AuthorizationStatus::Denied);
    // The variable belongs to the whole process. It has to go for the fallbacks below to be
    // reached, and it would otherwise still be set for later tests.
    qunsetenv("XDG_PICTURES_DIR");

    // Without the variable: the user-dirs entry, then ~/Pictures.
    EXPECT_EQ(platform::picturesDirectory(), platform::homeDirectory() + QStringLiteral("/Pictures"));
    // Opening a file for writing doesn't create its folder, so this has to come first.
    QDir().mkpath(platform::configHomeDirectory());
    QFile dirs(platform::configHomeDirectory() + QStringLiteral("/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_PICTURES_DIR=\"$HOME/Fotos\"\n");
    // Closing writes out Qt's buffer. Without it the lookup below could find an empty file and
    // fall back to "Pictures".
    dirs.close();
    // "$HOME" in the entry is replaced by the home folder, and the entry comes before the
    // "Pictures" default.
    EXPECT_EQ(platform::picturesDirectory(), platform::homeDirectory() + QStringLiteral("/Fotos"));
}
