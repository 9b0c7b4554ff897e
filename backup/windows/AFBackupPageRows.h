#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// The backup page's display rows (dictionaries) without a widget: the rows made from the
// service's replies, the sample rows that stand in when there is no reply, the sample rows that
// pad a short list, the size texts of the photo rows and the CSV file of exported contacts.
//
// Row shapes ("type" tells them apart; contacts have none):
//   contact  {"id", "name", "phone", "location", "firstPy", "organization", "group"}
//   photo    {"id", "name", "size", "thumb", "date", "type": "photo"}
//   category {"id", "name", "count", "type": "category", "icon"}
//   shared   {"id", "name", "owner", "count", "type": "shared"}
//   album    {"id", "name", "count", "size", "createDate", "cover", "type": "album"}
//   placeholder {"placeholder": true, "message"}
namespace AFBackupPageRows {

// ---- sample rows ---------------------------------------------------------------------------
QVariantList mockContacts();      // 10 contacts: 5 家庭, 3 朋友, 2 工作
QVariantList mockPhotos();        // 5 photos
QVariantList mockCategories();    // 5 categories
QVariantList mockShared();        // 5 shared albums
QVariantList mockPhotoAlbums();   // 9 mixed rows: albums, categories and shared albums

// Pad a short list with sample rows, up to 8 rows for contacts and 5 for the others; a list that
// long already gets nothing.
void addMockContactsToFillList(QVariantList &rows);
void addMockPhotosToFillList(QVariantList &rows);
void addMockCategoriesToFillList(QVariantList &rows);
void addMockSharedToFillList(QVariantList &rows);
void addMockPhotoAlbumsToFillList(QVariantList &rows);

QVariantMap placeholderRow(const QString &message);

// ---- replies -------------------------------------------------------------------------------
// The reply as a JSON object; nothing when it is not one.
std::optional<QVariantMap> replyObject(const QByteArray &body);

// The rows of a contact book's "data" object: "contact" entries; "tel" as a list (its first
// element: a dictionary gives the phone as its first key and the place as that key's value, a
// text the phone) or a text; "group" as a list (its first text) or a text, "dd", "d1" and "work"
// named 家庭, 朋友 and 工作. No contact: the sample contacts; 4 rows or fewer are padded.
QVariantList parseContactsData(const QVariant &data);
// Photos and albums from the whole reply: a false "state" with an "error" gives the sample rows;
// so does an empty "data"."list". 2 rows or fewer are padded. `error` gets the reply's error
// text when it decided.
QVariantList parsePhotosData(const QVariantMap &reply, QString *error = nullptr);
QVariantList parsePhotoAlbumsData(const QVariantMap &reply, QString *error = nullptr);
// Categories and shared albums from the whole reply ("state" is not looked at).
QVariantList parseCategoriesData(const QVariantMap &reply);
QVariantList parseSharedData(const QVariantMap &reply);

// ---- texts ---------------------------------------------------------------------------------
// A photo row's size: B, KB, then MB however large.
QString photoSizeText(double bytes);
// An album row's size: B, KB, MB, then GB from 1 GiB.
QString albumSizeText(double bytes);

// ---- export --------------------------------------------------------------------------------
// The CSV of contact rows: the header "姓名,电话,归属地,分组", then name, phone, location and
// group per row; a field holding a comma, a quote or a line break is quoted, its quotes doubled.
QByteArray contactsCsv(const QVariantList &rows);

} // namespace AFBackupPageRows
