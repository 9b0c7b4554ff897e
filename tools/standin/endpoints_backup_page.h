#pragma once

// The backup page's side of the stand-in service, per user.
//
//   proapi   GET  /android/2.0/photo/list        offset, limit → {"state": true, "data": {"list":
//                 [{"fid", "n", "s", "u", "te"}], "count"}}: the user's images in the remote tree,
//                 the most recently changed first
//   proapi   GET  /android/2.0/photo/getalbums   type=category, offset, limit → the categories
//                 [{"id", "name", "count", "icon"}]; another type: {"state": false, "error"}
//   proapi   GET  /android/2.0/photo/shared      offset, limit → the shared albums [{"id", "name",
//                 "owner", "count"}]
//   proapi   GET  /android/2.0/ufile/getalbums   offset, limit → the albums [{"id", "name", "count",
//                 "size", "ct", "cover"}], the newest first
//   contacts POST /app/1.1/web/1.2/export/web_export_contacts  ids (by ","), type ("vcf" or
//                 "excel"), every id in the user's contact book → {"state": 1, "data":
//                 {"pick_code"}}; else {"state": 0, "code", "message"}
//
// Counts and sizes come from the images that still exist. Every request needs a live session.

#include <QList>
#include <QString>
#include <QStringList>

namespace standin {

class VexoService;

class BackupPageStandin {
public:
    struct Export {
        QStringList ids;
        QString type;
        QString pickCode;
    };

    virtual ~BackupPageStandin() = default;
    // Each returns the new identifier.
    virtual QString addCategory(const QString &userID, const QString &name, const QString &icon, const QStringList &photoIDs) = 0;
    virtual QString addSharedAlbum(const QString &userID, const QString &name, const QString &owner, const QStringList &photoIDs) = 0;
    virtual QString addAlbum(const QString &userID, const QString &name, qint64 createTime, const QStringList &photoIDs) = 0;
    // The exports asked for, in order.
    virtual QList<Export> exports(const QString &userID) const = 0;
};

BackupPageStandin &backupPageStandin(VexoService &service);

} // namespace standin
