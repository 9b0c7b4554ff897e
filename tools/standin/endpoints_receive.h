#pragma once

// Shares and the receive history, as the recent-receives page meets them:
//
//   webapi  POST /share/receive             share_code, receive_code (optional), cid: saves the
//                                           share's items into the receiver's drive folder and
//                                           adds one history entry per item; a share with an
//                                           access code refuses a missing or wrong one with an
//                                           error naming 访问码
//   proapi  GET  /os_mac/history/receive_list  offset, limit: the receiver's history, newest
//                                           first (data.total, data.page_size, data.list)
//   proapi  POST /os_mac/history/clean      "type=1,7&with_file=0" empties the history
//
// Every request needs a live session (its Cookie header); without one the answer is state false.
// A test may script any reply (RemoteTree::script with the path).

#include <QList>
#include <QString>

#include <optional>

namespace standin {

class VexoService;

struct SharedItem {
    QString name;
    qint64 size = 0;
    bool isDirectory = false;
    QString sourceID; // the shared entry of the drive, copied whole on receiving; empty: made anew
};

struct ReceivedEntry {
    QString fileName;
    qint64 fileSize = 0;
    qint64 receiveTime = 0; // seconds since 1970
    bool isDirectory = false;
    QString sha1;
    QString fileID; // the copy in the receiver's drive
};

class ReceiveStandin {
public:
    virtual ~ReceiveStandin() = default;
    virtual void addShare(const QString &shareCode, const std::optional<QString> &accessCode, const QList<SharedItem> &items) = 0;
    // Withdraws a share: receiving it is refused from then on as for a code never given out.
    virtual void removeShare(const QString &shareCode) = 0;
    // Seeds a user's history directly (newest last).
    virtual void addReceived(const QString &userID, const ReceivedEntry &entry) = 0;
    // Takes the user's entries of that name out of the history.
    virtual void removeReceived(const QString &userID, const QString &fileName) = 0;
    virtual QList<ReceivedEntry> history(const QString &userID) const = 0;
    // The access codes the receive requests carried, decoded, in order ("" for none).
    virtual QStringList receivedAccessCodes() const = 0;
};

ReceiveStandin &receiveStandin(VexoService &service);

} // namespace standin
