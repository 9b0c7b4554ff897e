#pragma once

// The stand-in service's upload history ("最近上传"), one list of records per user, newest first:
//
//   webapi  GET  /history/list            type 4, offset, limit -> data.list (records) and data.total
//   webapi  POST /history/delete          id, category 4        -> removes that record
//   proapi  POST /os_mac/history/clean    type 4                -> removes every record of the user
//                                                                   (the one clean endpoint of the
//                                                                   histories: endpoints_receive.cpp)
//
// Every request needs a live login session (AuthStandin::openSession); scripted replies by path
// (RemoteTree::script) come first, as on the file endpoints. The upload endpoints add a record
// whenever an upload files an item into the drive; tests seed records of their own.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>

namespace standin {

class VexoService;
struct RemoteEntry;

class UploadHistoryStandin {
public:
    virtual ~UploadHistoryStandin() = default;

    // Adds a record in front of the user's list: the fields as given, plus "id" (a fresh number
    // when missing) and "update_time" (now when missing). Returns the record's "id".
    virtual QString addRecord(const QString &userID, QJsonObject fields) = 0;
    // The record of an upload that filed `entry`.
    virtual QString recordUpload(const QString &userID, const RemoteEntry &entry) = 0;
    // The user's records, newest first.
    virtual QList<QJsonObject> records(const QString &userID) const = 0;
    // Removes every record of the user (the clean endpoint with type 4).
    virtual void clearRecords(const QString &userID) = 0;

    // The list's answer for this offset waits this long before it is sent (0: none).
    virtual void delayListReply(qint64 offset, std::chrono::milliseconds delay) = 0;
    // Every delete's answer waits this long (0: none).
    virtual void delayDeleteReply(std::chrono::milliseconds delay) = 0;
};

// The history of `service` (made when its endpoints are installed).
UploadHistoryStandin &uploadHistory(VexoService &service);

} // namespace standin
