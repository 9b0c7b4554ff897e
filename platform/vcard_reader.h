#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// The address-book files of a vCard folder (what sync tools and desktop address books export):
// vCard 3.0 and 4.0, several cards per file, folded lines, grouped properties ("item1.TEL").
namespace platform {

// A phone number or e-mail address with its label: "cell", "home", "work", "main", "fax",
// "other", or an empty text when the card gives none of these.
struct LabeledValue {
    QString label;
    QString value;

    bool operator==(const LabeledValue &) const = default;
};

struct VCardContact {
    QString givenName;
    QString familyName;
    QList<LabeledValue> phoneNumbers;
    QList<LabeledValue> emailAddresses;
};

// Every complete card (BEGIN:VCARD … END:VCARD) of the text, in order. Names come from N (family;
// given;…); a card without a name there takes its formatted name (FN) as the given name. Escapes
// ("\,", "\;", "\n", "\\") are undone; a "tel:" address loses its scheme. Text that holds no card
// gives an empty list.
QList<VCardContact> readVCards(QByteArrayView text);

// The label of a TYPE list ("work", "voice", "pref"…, lower case): fax before cell ("mobile",
// "iphone"), main, work, home and other; an empty text for none of them.
QString vCardLabelForTypes(const QStringList &types);

} // namespace platform
