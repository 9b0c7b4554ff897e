#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace standin {

class VexoService;

// One item of the stand-in drive.
struct RemoteEntry {
    QString id;
    QString parentID;
    QString name;
    bool isDirectory = false;
    QString sha1;       // upper-case hex for files
    qint64 size = 0;
    QString pickCode;
    qint64 createTime = 0; // seconds since 1970
    qint64 modifyTime = 0;
    bool hidden = false;
    bool starred = false;
    QStringList labels; // label identifiers
    qint64 score = 0;
    bool pinned = false;  // pinned to the top of its folder ("is_top" in the listing)
    QString description;  // the remark as stored (HTML; "fdes" 1 in the listing when not empty)
    bool familyShared = false; // a folder shared with the family ("fvs" 1 in the listing)
    qint64 familyShareTime = 0; // seconds since 1970 when it was shared, while shared
    qint64 playLength = 0; // seconds, for videos
    qint64 openTime = 0;   // seconds since 1970 of the last opening; 0: never opened
    bool recycled = false;
    qint64 recycleTime = 0; // seconds since 1970, while recycled; the former folder stays parentID
    // What the download-address endpoint says about the file.
    bool violation = false;
    bool canAppeal = false;
    bool inReview = false;
};

// A reply a test scripts for the next request(s) to a path, answered before the tree is asked.
struct ScriptedReply {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers{};
    int remaining = 1; // -1: every request
    std::chrono::milliseconds delay{0}; // held back this long before it is sent
    int passFirst = 0; // requests answered as usual before this reply is used (a fault on page 3)
};

// The in-memory drive behind the stand-in's file endpoints: folders and files with hashes, sizes,
// times, hidden flags, stars and labels, a recycle bin, per-folder "natural sort only" flags and
// scripted replies. The root folder is "0". Thread-safe (the server answers on its own threads).
class RemoteTree {
public:
    RemoteTree();

    // The tree of a service (made by the file endpoints when the service is built).
    static std::shared_ptr<RemoteTree> of(VexoService &service);

    // Items added are stamped with times that follow their identifiers (from 2023-11-14 on), so
    // that a seeded drive reads the same in every run; once this is called, with the time they
    // are added instead (a service a person uses: an upload of today reads as today's).
    void stampWithWallClock();

    QString addFolder(const QString &parentID, const QString &name, bool hidden = false);
    // A file with the given content size; its SHA-1 is made from the name unless given.
    QString addFile(const QString &parentID, const QString &name, qint64 size = 0, const QString &sha1 = QString(),
                    bool hidden = false);
    void update(const QString &id, const std::function<void(RemoteEntry &)> &change);
    // A folder of `count` files ("file-000001.jpg", ...; every tenth an image with a picture) for
    // paging at scale; returns the folder's ID.
    QString seedLargeFolder(const QString &parentID, const QString &name, qint64 count);

    // With a key set, the thumbnail host answers only addresses signed with it that have not
    // expired (403 otherwise); without one it answers any address of a known file.
    void setThumbnailSigningKey(const QString &key);
    QString thumbnailSigningKey() const;

    std::optional<RemoteEntry> entry(const QString &id) const;
    std::optional<RemoteEntry> entryByPickCode(const QString &pickCode) const;
    // Live (not recycled) children, folders first, then by name.
    QList<RemoteEntry> children(const QString &folderID, bool includeHidden = true) const;
    // Every live item under a folder, depth first.
    QList<RemoteEntry> descendants(const QString &folderID, bool includeHidden = true) const;
    // A live file anywhere in the drive (hidden ones too) with this content (SHA-1 in either
    // case, and size); the one with the lowest identifier when several hold it.
    std::optional<RemoteEntry> fileWithContent(const QString &sha1, qint64 size) const;
    bool exists(const QString &id) const; // live items and the root
    bool isFolder(const QString &id) const;
    // Root first, the folder itself last ({"cid": 0, "name": "文件"} for the root).
    QJsonArray pathOf(const QString &folderID) const;

    bool rename(const QString &id, const QString &name);
    bool move(const QString &id, const QString &targetFolderID);
    std::optional<QString> copy(const QString &id, const QString &targetFolderID); // deep for folders
    bool recycle(const QString &id);
    bool purge(const QString &id);
    // The recycle bin: recycled items, the most recently deleted first (then by identifier); an
    // item put back in its former folder (the root when that folder is gone); items purged from
    // the bin for good (false for one that is not in the bin).
    QList<RemoteEntry> recycledEntries() const;
    bool revert(const QString &id);
    bool purgeRecycled(const QString &id);
    int purgeAllRecycled();
    bool nameTaken(const QString &parentID, const QString &name) const;
    // The entry of that name in the folder (a folder when `foldersOnly`), not in the recycle bin.
    std::optional<QString> childNamed(const QString &parentID, const QString &name, bool foldersOnly) const;

    void setNatSortOnly(const QString &folderID, bool value);
    bool natSortOnly(const QString &folderID) const;

    // The service's entry form ("cid"/"fid", "n", "s", "sha", "pc", "t", "te", "m", "hdf", "fl"),
    // each label of "fl" with its identifier standing for its name.
    static QJsonObject entryJson(const RemoteEntry &entry);
    // The same as this drive lists it: each label as the label store describes it (identifier,
    // name, colour); a label the store does not know as above.
    QJsonObject listedEntryJson(const RemoteEntry &entry) const;
    using LabelDescriber = std::function<std::optional<QJsonObject>(const QString &labelID)>;
    void setLabelDescriber(LabelDescriber describer);

    // Scripted replies by path ("/files", "/os_mac/ufile/search", ...).
    void script(const QString &path, ScriptedReply reply);
    std::optional<ScriptedReply> takeScripted(const QString &path);
    // How many scripted replies for `path` are still waiting for a request (a reply for every
    // request counts as one). A request is logged as it arrives, before its handler takes a
    // reply: a test that needs the reply taken waits for this.
    int scriptedLeft(const QString &path) const;

    // The M key the client encodes with (the stand-in cannot derive it; tests hand it over, e.g.
    // AFCryptoUtility::currentMKey()). Without one the M-encoded endpoints refuse.
    void setMKey(const QString &key);
    // The client's M key is read from this file when it may have changed since it was last read
    // (the client makes it at run time and may write it just before the request that needs it).
    void setMKeyFile(const QString &path);
    QString mKey() const;

    // The drive as JSON (every entry, the per-folder flags and the next identifier) and back, for a
    // stand-in that keeps its drive across runs. restore() replaces the whole drive; it refuses
    // (false, the drive unchanged) a snapshot that is not one.
    QJsonObject snapshot() const;
    bool restore(const QJsonObject &snapshot);

    // Counters for tests.
    int listRequests() const;
    void countListRequest();

private:
    LabelDescriber m_labelDescriber; // under m_mutex
    QString nextID();
    QString makePickCode(const QString &id) const;
    void collect(const QString &folderID, bool includeHidden, QList<RemoteEntry> &out) const;
    bool isSameOrBelow(const QString &folderID, const QString &ancestorID) const;
    // Not recycled, nor below a recycled folder, and reachable from the root.
    bool isLive(const RemoteEntry &entry) const;
    // The look-ups by folder, by name in a folder, by content and by pick code: every change of an
    // entry's folder, name, kind or content goes through these, so that no request walks the whole
    // drive.
    void addToIndex(const RemoteEntry &entry);
    void removeFromIndex(const RemoteEntry &entry);
    void rebuildIndex();
    static QString nameKey(const QString &parentID, const QString &name);
    static QString contentKey(const QString &sha1, qint64 size);
    // Entries of those identifiers, in identifier order (as the drive's own map keeps them).
    QList<const RemoteEntry *> entriesOf(const QSet<QString> &ids) const;

    mutable std::recursive_mutex m_mutex;
    QMap<QString, RemoteEntry> m_entries;
    QHash<QString, QSet<QString>> m_childIDs;   // by folder, recycled ones included
    QHash<QString, QSet<QString>> m_namedIDs;   // by folder and name
    QHash<QString, QSet<QString>> m_contentIDs; // files by SHA-1 and size
    QHash<QString, QSet<QString>> m_pickCodeIDs; // by pick code, recycled ones included
    QMap<QString, bool> m_natSortOnly;
    QMap<QString, QList<ScriptedReply>> m_scripted;
    qint64 stamp() const;
    qint64 m_nextID = 1000;
    bool m_wallClock = false;
    int m_listRequests = 0;
    mutable QString m_mKey;
    QString m_mKeyFile;
    mutable QString m_mKeyFromFile;
    mutable QList<qint64> m_mKeyFileStamp; // of the key file when last read, once it had settled
    QString m_thumbnailSigningKey;
};

// What the file endpoints share: a request's parameters (query, then form or JSON body members,
// EC-decoded when the client encoded it) and the answer (EC-encoded when asked so).
namespace files {

struct Params {
    explicit Params(const httplib::Request &request);
    QString value(const QString &name, const QString &fallback = QString()) const;
    qint64 integer(const QString &name, qint64 fallback = 0) const;

    QMap<QString, QString> values; // query, then form or JSON body members, fully decoded
    QByteArray rawBody;            // after EC decoding
    bool encoded = false;          // the request carried a k_ec token
};

void reply(const Params &params, httplib::Response &response, const QJsonObject &body, int status = 200);
bool answerScripted(RemoteTree &tree, const QString &path, httplib::Response &response);
QJsonObject refusal(const QString &error, qint64 errorNumber);

} // namespace files

} // namespace standin
