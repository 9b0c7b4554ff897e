#pragma once

// The backup side of the stand-in service, per user: the contact book, the folder-backup records
// (contacts host) and the photo library with its albums (thumbnail host).
//
//   contacts GET  /app/1.1/web/1.2/snapshot/web_get_contacts  kw (name, number or address part),
//                 start, limit → {"state": 1, "data": {"contact": [...], "count": matches}}
//   contacts POST /app/1.1/web/1.2/upload/web_add_contact     action "add" with data (a contact
//                 as JSON), group_id; action "delete" (or any action) with del (ids by ",")
//                 → {"state": 1, "data": {"id"}}
//   contacts GET  /app/1.1/web/1.2/contact/export             format "vcf" (vCard 3.0) or "csv"
//                 → the file itself; 400 for another format
//   contacts POST /app/1.1/web/1.2/contact/import             multipart "file" and "format"; each
//                 vCard (or CSV row) becomes a contact → {"state": 1, "data": {"count"}}
//   contacts GET  /app/1.0/backup/folder/records               device_id → {"state": true,
//                 "data": {"records": [...]}}
//   contacts POST /app/1.0/backup/folder/add_record            JSON {"path", "device_id",
//                 "timestamp"} → {"state": true, "data": {"record_id"}}
//   thumb    GET  /app/photo/list                              offset, limit → {"state": true,
//                 "data": {"list": [...], "count"}}
//   thumb    GET  /app/photo/album/list                        → {"state": true, "data": {"list"}}
//   thumb    POST /app/photo/album/add_photo                   album_id, photo_ids (by ",")
//
// A contact is {"id", "name": {"first", "last"}, "property": {"tel": [{"label", "value"}],
// "email": [...]}, "group_id"}. Refusals use each host's envelope: {"state": 0, "code",
// "message"} on the contact book, {"state": false, "errno", "error"} elsewhere. Every request
// needs a live login session; scripted replies by path (RemoteTree::script) come first.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

class VexoService;

class BackupStandin {
public:
    virtual ~BackupStandin() = default;

    virtual QList<QJsonObject> contacts(const QString &userID) const = 0;
    // Adds a contact (an "id" is given when it has none); returns its identifier.
    virtual QString addContact(const QString &userID, QJsonObject contact) = 0;
    // The files received by the import, as they came.
    virtual QList<QByteArray> importedFiles(const QString &userID) const = 0;

    virtual QList<QJsonObject> folderRecords(const QString &userID) const = 0;

    // Adds a photo (an "id" is given when it has none); returns its identifier.
    virtual QString addPhoto(const QString &userID, QJsonObject photo) = 0;
    // Adds an album; returns its identifier.
    virtual QString addAlbum(const QString &userID, const QString &name) = 0;
    // The photos of an album, in the order they were added.
    virtual QStringList albumPhotos(const QString &userID, const QString &albumID) const = 0;
};

// The backup side of `service` (made when its endpoints are installed).
BackupStandin &backupStandin(VexoService &service);

} // namespace standin
