#pragma once

#include "tools/standin/remote_tree.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace standin {

class VexoService;

// The download host: serves "/file/<id>" with the real bytes of the files a test adds, as ranged
// GETs (Range, If-Range, ETag, Content-Length, 206 with Content-Range), and plays scripted faults.
// Requests are recorded with the service's other requests (role "download").
//
// A family member's drive is another tree, whose identifiers may be the same as the service's own:
// its files are served under "/file/s/<share>/<id>" when the share holds them (a lookup the family
// share sets), from bytes kept apart by their owner, without a login (the shared road's files).
class DownloadHost {
public:
    // What the next request(s) for a file meet instead of a plain answer.
    struct Fault {
        enum class Kind {
            Status,            // `status` with an HTML page (also 200 HTML for a text/html reply)
            ResetAfter,        // the connection drops after `afterBytes` body bytes
            StallAfter,        // `afterBytes` body bytes, then silence for `stallMs`, then a drop
            CloseEarly,        // 206 without Content-Length, `afterBytes` bytes, then a clean end
            IgnoreRange,       // 200 with the whole file, whatever the Range
            ContentRange,      // 206 with `contentRange` as Content-Range, body from the asked offset
            Overlong,          // 200 without Content-Length: the file's bytes over and over, `afterBytes`
                               // in all (or until the client goes), then a clean end
            Encoded,           // 200 with the whole file, sized, under "Content-Encoding: gzip"
            Redirect,          // `status` (a 3xx) with `location` as Location and no body
            Trickle,           // `afterBytes` body bytes, then `pieceBytes` every `stallMs` until the end
        };
        Kind kind = Kind::Status;
        int status = 500;
        qint64 afterBytes = 0;
        int stallMs = 0;
        qint64 pieceBytes = 16;
        QString contentRange;
        QString location;
        int remaining = 1; // -1: every request
    };

    static std::shared_ptr<DownloadHost> of(VexoService &service);
    explicit DownloadHost(VexoService &service);

    // A file under `parentID` whose `size` bytes are made from `seed`; the tree's SHA-1 is theirs.
    QString addFile(const QString &parentID, const QString &name, qint64 size, quint32 seed);
    // A file with these bytes.
    QString addFileWithContent(const QString &parentID, const QString &name, const QByteArray &content);
    // The bytes a drive file holds (empty for an unknown file or a folder).
    QByteArray contentOf(const QString &id) const;
    // A large file made on the spot, never held in memory: 64 KiB made from `seed`, then zeros up
    // to `size` (a sparse file where the file system has them). Empty when it cannot be written.
    QString addSparseFile(const QString &parentID, const QString &name, qint64 size, quint32 seed);
    // The bytes a file of that size and seed holds.
    static QByteArray contentFor(qint64 size, quint32 seed);
    // Puts other bytes under a file (the tree keeps its SHA-1 and size): a swapped file.
    void replaceContent(const QString &id, const QByteArray &content);
    void addFault(const QString &id, const Fault &fault);
    // From now on the file is served only to a request whose Cookie names a live session (403
    // otherwise): a user's own video.
    void requireLoginCookie(const QString &id);
    // Drops the faults of a file that no request has played yet.
    void clearFaults(const QString &id);
    // The address the download-address endpoint hands out for a file: its "t" names the file's
    // current address; one that names an earlier address is refused (403), as an expired link is.
    QString addressOf(const QString &id) const;
    // The addresses handed out so far for the file expire: the next one asked for is new.
    void expireAddresses(const QString &id);
    // A file of a member's drive that a share holds: whose drive, and its entry there.
    struct SharedFile {
        QString ownerID;
        RemoteEntry entry;
    };
    // Which member's file `fileID` a share lets through (none: 404).
    using ShareLookup = std::function<std::optional<SharedFile>(const QString &shareID, const QString &fileID)>;
    void setShareLookup(ShareLookup lookup);
    // The bytes of file `id` of member `ownerID`'s drive.
    void putMemberContent(const QString &ownerID, const QString &id, const QByteArray &content);
    // The address of a member's file through the share that holds it.
    QString sharedAddressOf(const QString &shareID, const QString &id) const;

    // Body bytes sent so far, over all files.
    qint64 bytesServed() const;

    struct Private;
private:
    friend void installDownloadEndpoints(VexoService &service);
    std::shared_ptr<Private> d;
};

void installDownloadEndpoints(VexoService &service);

} // namespace standin
