#pragma once

#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <memory>

// One entry of the family share: a folder or a file that the signed-in user, or another member of
// the user's family, shares with the family. A plain value holder read by the family share page,
// the shared-folder list and the main window; records are told apart by identity only, so they
// travel as AFFamilyShareItemPtr.
//
// A new record has every text absent (a null string) and every number 0. The identifier setters
// normalise (see setShareID), so after one of them has run its value is never absent.
class AFFamilyShareItem {
public:
    // A record filled from one entry of the service's family-share list. Anything but an object
    // gives an empty record. For each field the keys are tried in order and the first present one
    // wins, also when its value is empty, zero or null:
    //   shareID "share_id" "shareId" "sid"; shareUID "share_uid" "shareUid"; shareFID "share_fid"
    //   "shareFid" "fid"; shareState "share_state" "shareState"; shareUserName "share_user_name"
    //   "shareUserName" "user_name"; joinTime "join_time" "joinTime"; fileName "file_name"
    //   "fileName" "name"; pickCode "pick_code" "pickCode"; fileType "file_type" "fileType";
    //   shareType "share_type" "shareType" (1 for exactly "mine"); fileCount "file_count"
    //   "fileCount"; totalSize "total_size" "totalSize".
    // Identifiers: a text as it is, a number's decimal text, anything else "". Numbers: a number or
    // numeric text, anything else 0. Other texts: a text, anything else "".
    static std::shared_ptr<AFFamilyShareItem> itemWithDictionary(const QJsonValue &value);

    const QString &shareID() const { return m_shareID; }
    // A text is stored as it is, a number as its decimal text, anything else (no value included)
    // as the empty text. The same for shareUID and shareFID.
    void setShareID(const QVariant &value);
    const QString &shareUID() const { return m_shareUID; }
    void setShareUID(const QVariant &value);
    const QString &shareFID() const { return m_shareFID; }
    void setShareFID(const QVariant &value);
    qint64 shareState() const { return m_shareState; }
    void setShareState(qint64 value) { m_shareState = value; }
    const QString &shareUserName() const { return m_shareUserName; }
    void setShareUserName(const QString &value) { m_shareUserName = value; }
    // Seconds since 1970-01-01 00:00 UTC.
    double joinTime() const { return m_joinTime; }
    void setJoinTime(double value) { m_joinTime = value; }
    const QString &fileName() const { return m_fileName; }
    void setFileName(const QString &value) { m_fileName = value; }
    const QString &pickCode() const { return m_pickCode; }
    void setPickCode(const QString &value) { m_pickCode = value; }
    // "folder" marks a folder.
    const QString &fileType() const { return m_fileType; }
    void setFileType(const QString &value) { m_fileType = value; }
    // 1 for the user's own share ("mine"), otherwise 0.
    qint64 shareType() const { return m_shareType; }
    void setShareType(qint64 value) { m_shareType = value; }
    qint64 fileCount() const { return m_fileCount; }
    void setFileCount(qint64 value) { m_fileCount = value; }
    qint64 totalSize() const { return m_totalSize; }
    void setTotalSize(qint64 value) { m_totalSize = value; }

    // fileType "folder", or a file count above 0. Logs its reasoning on every call.
    bool isFolder() const;
    // Whether another member shares the entry: a known sharer decides alone (it differs from the
    // signed-in user's identifier); without a sharer or a signed-in user with an identifier,
    // shareType 0 does.
    bool isOthersShare() const;
    // "--" for 0 or less; "512 B"; "1.50 KB" … "2048.00 TB" (1024 steps, two decimals, TB at most).
    QString formattedSize() const;
    // "--" for 0 or less; otherwise "yyyy-MM-dd HH:mm" in the local time zone.
    QString formattedJoinTime() const;

private:
    QString m_shareID;
    QString m_shareUID;
    QString m_shareFID;
    qint64 m_shareState = 0;
    QString m_shareUserName;
    double m_joinTime = 0;
    QString m_fileName;
    QString m_pickCode;
    QString m_fileType;
    qint64 m_shareType = 0;
    qint64 m_fileCount = 0;
    qint64 m_totalSize = 0;
};

using AFFamilyShareItemPtr = std::shared_ptr<AFFamilyShareItem>;

Q_DECLARE_METATYPE(AFFamilyShareItemPtr)
