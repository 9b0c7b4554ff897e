#include "tools/standin/endpoints_extract.h"

#include "tools/standin/download_host.h"
#include "tools/standin/remote_tree.h"
#include "tools/standin/service.h"
#include "tools/standin/tree_route.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <mutex>

// Lets a QVariant in the service state hold this pointer. The macro has to stand outside any
// namespace and ahead of the fromValue() and value() calls further down.
Q_DECLARE_METATYPE(std::shared_ptr<standin::ExtractStandin>)

namespace standin {

namespace {

const QString kExtractStateKey = QStringLiteral("extract");
constexpr int kMaxEntries = 100000;
// Counts the data of all entries of one archive together, not each entry by itself.
constexpr qint64 kMaxUnpackedBytes = 256LL * 1024 * 1024;

// One archive member with its data unpacked. parts() drops empty pieces, so "/a//b/" gives "a",
// "b", and a name made only of slashes gives an empty list, which the users of parts() must allow
// for.
struct Entry {
    QString name; // as the archive holds it
    bool folder = false;
    QByteArray data;
    QStringList parts() const { return name.split(QLatin1Char('/'), Qt::SkipEmptyParts); }
};

// Result of reading one archive. With Ok, entries holds what was read and failAt tells whether
// reading stopped early; with the other kinds push() ignores entries.
struct ReadResult {
    enum class Kind { Ok, NeedsPassword, WrongPassword, Unreadable } kind = Kind::Ok;
    QList<Entry> entries;
    int failAt = -1; // the first entry whose data could not be read
};

// Reads every entry into memory with libarchive, stopping at the first problem. Trouble at the
// very start gives a kind other than Ok, while damage after some good entries keeps those entries
// and sets failAt. The loop is left by break, not by return, so that the reader is freed below.
ReadResult readArchive(const QByteArray &bytes, const std::optional<QString> &password)
{
    ReadResult out;
    archive *reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    // The UTF-8 bytes sit in a local of their own so that the pointer passed to libarchive stays
    // valid for the call.
    const QByteArray secret = password ? password->toUtf8() : QByteArray();
    if (password)
        archive_read_add_passphrase(reader, secret.constData());
    // Empty content is reported as unreadable without asking libarchive. The reader works directly
    // on the memory of bytes, which must therefore stay unchanged until the reader is freed.
    if (bytes.isEmpty() || archive_read_open_memory(reader, bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK) {
        archive_read_free(reader);
        out.kind = ReadResult::Kind::Unreadable;
        return out;
    }
    qint64 total = 0;
    for (;;) {
        archive_entry *header = nullptr;
        const int r = archive_read_next_header(reader, &header);
        if (r == ARCHIVE_EOF)
            break;
        // Milder results such as ARCHIVE_WARN still deliver a usable header and carry on. A
        // failure on the first header may mean that the names themselves are encrypted, hence the
        // question for a password. After three good entries the same failure gives failAt = 3.
        if (r < ARCHIVE_WARN) {
            if (out.entries.isEmpty())
                out.kind = archive_read_has_encrypted_entries(reader) > 0 && !password ? ReadResult::Kind::NeedsPassword
                                                                                        : ReadResult::Kind::Unreadable;
            else
                out.failAt = int(out.entries.size());
            break;
        }
        Entry entry;
        const char *utf8 = archive_entry_pathname_utf8(header);
        // The UTF-8 form is null when libarchive cannot convert the stored name; the raw bytes are
        // then read in the local encoding.
        entry.name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(header));
        entry.folder = archive_entry_filetype(header) == AE_IFDIR;
        const bool encrypted = archive_entry_is_encrypted(header);
        // Without a password the first encrypted entry ends the read, and plain entries read
        // before it are of no use to push(), which then only records status 6.
        if (encrypted && !password) {
            out.kind = ReadResult::Kind::NeedsPassword;
            break;
        }
        bool readFailed = false;
        if (!entry.folder) {
            char buffer[64 * 1024];
            for (;;) {
                const la_ssize_t n = archive_read_data(reader, buffer, sizeof buffer);
                if (n == 0)
                    break;
                // A negative count is a read error. The size test comes before the append, so the
                // data kept stays within kMaxUnpackedBytes; reaching the limit exactly is still
                // accepted.
                if (n < 0 || total + n > kMaxUnpackedBytes) {
                    readFailed = true;
                    break;
                }
                entry.data.append(buffer, n);
                total += n;
            }
        }
        // On an encrypted entry a failed read is answered as a wrong password and the whole result
        // is dropped. On a plain entry the ones before it stay, and failAt equals their number:
        // with entries 0 and 1 good and 2 damaged, failAt is 2.
        if (readFailed) {
            if (encrypted) {
                out.kind = ReadResult::Kind::WrongPassword;
                break;
            }
            out.failAt = int(out.entries.size());
            break;
        }
        out.entries.append(std::move(entry));
        if (out.entries.size() >= kMaxEntries) {
            // The mark is put on the last entry kept, so the counter in status() can reach it and
            // end the extraction as failed.
            out.failAt = kMaxEntries - 1;
            break;
        }
    }
    archive_read_free(reader);
    return out;
}

// Progress of one archive for one user. The status is 0 before any push, 1 while unpacking, 2
// failed, 4 done, 6 password needed and 7 unreadable. The entries are complete from the start;
// unpacked only says how many of them have been counted so far.
struct Extraction {
    int status = 0;
    QList<Entry> entries;
    int unpacked = 0;
    int failAt = -1;
    // A percentage rounded down: 3 of 8 entries give 37. Done is 100 by definition, which covers
    // an archive without entries, and the empty test avoids a division by zero in the other
    // states.
    qint64 progress() const
    {
        if (status == 4)
            return 100;
        return entries.isEmpty() ? 0 : qint64(unpacked) * 100 / entries.size();
    }
};

// The text goes out under both "message" and "error", so a client reading either key finds it.
QJsonObject extractRefused(const QString &message, int code = 990001)
{
    return {{QStringLiteral("state"), false}, {QStringLiteral("message"), message}, {QStringLiteral("error"), message},
            {QStringLiteral("code"), code}};
}

QJsonObject extractAccepted(const QJsonObject &data)
{
    return {{QStringLiteral("state"), true}, {QStringLiteral("data"), data}};
}

// A form body read as a web server reads it: pairs in order, "+" a space, %XX decoded.
QList<QPair<QString, QString>> formPairs(const QByteArray &body)
{
    QList<QPair<QString, QString>> out;
    const auto decode = [](QByteArray part) {
        // Plus signs must be replaced before the percent decoding, or an encoded plus (%2B) would
        // turn into a space too. "a=1+2%2B3" gives the value "1 2+3".
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    for (const QByteArray &piece : body.split('&')) {
        if (piece.isEmpty())
            continue;
        const qsizetype eq = piece.indexOf('=');
        // Only the first "=" separates name from value, so "a=b=c" gives "a" and "b=c". A piece
        // without "=" becomes a name with an empty value.
        out.append({decode(eq < 0 ? piece : piece.left(eq)), eq < 0 ? QString() : decode(piece.mid(eq + 1))});
    }
    return out;
}

// A folder inside the archive; its top level is "/", "" or the label "文件" the client sends for
// entries of the top level.
QStringList folderParts(const QString &paths)
{
    if (paths == QStringLiteral("文件"))
        return {};
    return paths.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Compares whole path parts, so "ab/c" does not lie under "a". The size test must come first,
// since std::equal reads as many elements of parts as prefix has. An empty prefix matches every
// path.
bool startsWith(const QStringList &parts, const QStringList &prefix)
{
    if (parts.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), parts.begin());
}

// Holds the extraction state and answers the requests. Handlers may run on several server threads,
// so the members below m_mutex are touched only with it held, while archive reading and copying
// into the drive run without it.
class ExtractImpl : public ExtractStandin {
public:
    explicit ExtractImpl(VexoService &service) : m_service(&service) {}
    void setEntriesPerPoll(int count) override
    {
        std::lock_guard lock(m_mutex);
        // At least 1, since a pace of 0 would leave a running extraction at status 1 for good.
        m_pace = std::max(1, count);
    }
    void install();

private:
    // The user ID is part of the key, so two users extracting the same archive have separate
    // progress and passwords.
    static QString keyOf(const AuthUser &user, const QString &pickCode) { return user.userID + QLatin1Char('/') + pickCode; }

    // Reports the extraction and, while it runs, advances it by one pace; nothing moves between
    // polls. With 5 entries and a pace of 2 the polls report 40, 80 and then 100 with status 4.
    QJsonObject status(RemoteTree &tree, const files::Params &params, const AuthUser &user)
    {
        const QString pickCode = params.value(QStringLiteral("pick_code"));
        if (!tree.entryByPickCode(pickCode))
            return extractRefused(QStringLiteral("文件不存在"));
        std::lock_guard lock(m_mutex);
        // An archive that was not pushed yet gets a fresh record here and is reported with status
        // 0 and progress 0.
        Extraction &x = m_extractions[keyOf(user, pickCode)];
        if (x.status == 1) {
            // The sum is taken in 64 bits because the pace can be as large as an int allows, and
            // it is then capped at the number of entries.
            x.unpacked = int(std::min<qint64>(x.entries.size(), qint64(x.unpacked) + m_pace));
            // Failure is tested before completion, as a damaged archive can have all its kept
            // entries counted as well. With failAt 3 and a pace of 2, the first poll stops at 2
            // and the second reaches 3 and fails.
            if (x.failAt >= 0 && x.unpacked >= x.failAt) {
                x.unpacked = x.failAt;
                x.status = 2;
            } else if (x.unpacked >= x.entries.size() && x.failAt < 0) {
                x.status = 4;
            }
        }
        return extractAccepted({{QStringLiteral("extract_status"),
                          QJsonObject{{QStringLiteral("unzip_status"), x.status}, {QStringLiteral("progress"), x.progress()}}}});
    }

    // Starts an extraction, or answers with the present status if one is running or done. After a
    // failure, a password request or unreadable bytes, the archive is read again, which is how a
    // second push with the secret gets through.
    QJsonObject push(RemoteTree &tree, const files::Params &params, const AuthUser &user)
    {
        const QString pickCode = params.value(QStringLiteral("pick_code"));
        const auto archive = tree.entryByPickCode(pickCode);
        if (!archive || archive->isDirectory)
            return extractRefused(QStringLiteral("文件不存在"));
        {
            // This lock ends before the archive is read, so a large archive does not hold up other
            // requests. The record is looked up again afterwards under a new lock.
            std::lock_guard lock(m_mutex);
            const Extraction &x = m_extractions[keyOf(user, pickCode)];
            if (x.status == 1 || x.status == 4)
                return extractAccepted({{QStringLiteral("unzip_status"), x.status}});
        }
        // An absent secret and an empty one differ: without the field an encrypted entry leads to
        // status 6, whereas an empty value counts as an attempt with a password.
        std::optional<QString> password;
        if (params.values.contains(QStringLiteral("secret")))
            password = params.value(QStringLiteral("secret"));
        ReadResult read = readArchive(DownloadHost::of(*m_service)->contentOf(archive->id), password);
        std::lock_guard lock(m_mutex);
        Extraction &x = m_extractions[keyOf(user, pickCode)];
        switch (read.kind) {
        // Returns without touching the record, so a status of 6 stays 6 and the client can try
        // another password.
        case ReadResult::Kind::WrongPassword: return extractRefused(QStringLiteral("密码错误"), 990010);
        case ReadResult::Kind::NeedsPassword: x.status = 6; break;
        case ReadResult::Kind::Unreadable: x.status = 7; break;
        case ReadResult::Kind::Ok:
            // Clears the counter and failure mark of an earlier attempt before the new entries
            // move in.
            x = Extraction();
            x.entries = std::move(read.entries);
            x.failAt = read.failAt;
            // An archive with no entries is done at once. If the very first entry was damaged, the
            // list is empty too but failAt is 0, so the status stays 1 and the next poll reports
            // the failure.
            x.status = x.entries.isEmpty() && x.failAt < 0 ? 4 : 1;
            break;
        }
        return extractAccepted({{QStringLiteral("unzip_status"), x.status}});
    }

    // The extracted entries of an archive, or none while it is not ready.
    std::optional<QList<Entry>> readyEntries(const AuthUser &user, const QString &pickCode)
    {
        std::lock_guard lock(m_mutex);
        // constFind, unlike the index operator, leaves no empty record behind for an archive
        // nobody pushed.
        const auto it = m_extractions.constFind(keyOf(user, pickCode));
        if (it == m_extractions.cend() || it->status != 4)
            return std::nullopt;
        // The caller gets its own list and can walk it after the lock is gone. Qt's implicit
        // sharing keeps this copy cheap.
        return it->entries;
    }

    // Lists the direct children of one archive folder. Folders are derived from the paths, so
    // "a/b/c.txt" shows a folder "b" under "a" even if the archive has no entry for "a/b" itself.
    QJsonObject info(RemoteTree &tree, const files::Params &params, const AuthUser &user)
    {
        const QString pickCode = params.value(QStringLiteral("pick_code"));
        const auto archive = tree.entryByPickCode(pickCode);
        const auto entries = readyEntries(user, pickCode);
        if (!archive || !entries)
            return extractRefused(QStringLiteral("压缩包尚未解压完成"));
        const QStringList prefix = folderParts(params.value(QStringLiteral("paths")));
        // Kept within 1 to 1000: a page_count of 0 lists one item, 5000 lists 1000.
        const qint64 limit = std::clamp<qint64>(params.integer(QStringLiteral("page_count"), 100), 1, 1000);
        QJsonArray list;
        // Keyed by name and kind, so many files below one folder yield a single row, while a file
        // and a folder of the same name both appear.
        QMap<QPair<QString, bool>, bool> seen;
        for (const Entry &entry : *entries) {
            const QStringList parts = entry.parts();
            // The size test also skips the entry of the listed folder itself and makes the at()
            // below valid.
            if (parts.size() <= prefix.size() || !startsWith(parts, prefix))
                continue;
            const QString name = parts.at(prefix.size());
            const bool folder = entry.folder || parts.size() > prefix.size() + 1;
            if (seen.contains({name, folder}))
                continue;
            seen.insert({name, folder}, true);
            if (list.size() >= limit)
                break;
            // The extension needs a dot after the first character: "x.tar.GZ" gives "gz", while
            // ".profile" and "readme" give an empty one.
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            list.append(QJsonObject{{QStringLiteral("file_name"), name},
                                    {QStringLiteral("ico"), folder ? QStringLiteral("folder") : dot > 0 ? name.mid(dot + 1).toLower() : QString()},
                                    {QStringLiteral("size"), folder ? 0 : qint64(entry.data.size())},
                                    {QStringLiteral("file_category"), folder ? 0 : 1}});
        }
        // The trail leads from the archive's own name down to the listed folder.
        QJsonArray trail{QJsonObject{{QStringLiteral("file_name"), archive->name}}};
        for (const QString &part : prefix)
            trail.append(QJsonObject{{QStringLiteral("file_name"), part}});
        return extractAccepted({{QStringLiteral("list"), list}, {QStringLiteral("paths"), trail}});
    }

    // Copies chosen entries into the drive. The names in extract_file and extract_dir are children
    // of the folder in paths; with neither given, the whole archive is copied and paths plays no
    // part. The raw body is parsed here to collect the indexed fields in order and to refuse a
    // repeated single field.
    QJsonObject add(RemoteTree &tree, const files::Params &params, const AuthUser &user)
    {
        QMap<QString, QString> single;
        QStringList files;
        QStringList folders;
        for (const auto &[name, value] : formPairs(params.rawBody)) {
            if (name.startsWith(QLatin1String("extract_file["))) {
                files << value;
            } else if (name.startsWith(QLatin1String("extract_dir["))) {
                folders << value;
            } else {
                if (single.contains(name))
                    return extractRefused(QStringLiteral("参数错误: %1").arg(name), 990002);
                single.insert(name, value);
            }
        }
        const QString pickCode = single.value(QStringLiteral("pick_code"));
        const QString target = single.value(QStringLiteral("to_pid"));
        const auto entries = readyEntries(user, pickCode);
        if (!tree.entryByPickCode(pickCode) || !entries)
            return extractRefused(QStringLiteral("压缩包尚未解压完成"));
        // "0" is accepted as a target without asking the tree; any other id must be a folder
        // there.
        if (target != QLatin1String("0") && !tree.isFolder(target))
            return extractRefused(QStringLiteral("目标目录不存在"), 990003);
        const QStringList prefix = folderParts(single.value(QStringLiteral("paths")));
        const bool all = files.isEmpty() && folders.isEmpty();
        const auto host = DownloadHost::of(*m_service);
        QMap<QString, QString> madeFolders; // path below the target → folder id
        // Returns the folder id for a path below the target, making missing levels from the top
        // down. Each level is made once per request, so "b/x" and "b/y" land in the same "b". An
        // empty path gives the target itself.
        const auto folderFor = [&](const QStringList &path) {
            QString parent = target;
            QStringList walked;
            for (const QString &part : path) {
                walked << part;
                const QString key = walked.join(QLatin1Char('/'));
                if (!madeFolders.contains(key))
                    madeFolders.insert(key, tree.addFolder(parent, part));
                parent = madeFolders.value(key);
            }
            return parent;
        };
        int copied = 0;
        for (const Entry &entry : *entries) {
            const QStringList parts = entry.parts();
            if (parts.isEmpty())
                continue;
            QStringList relative;
            if (all) {
                relative = parts;
            } else if (parts.size() > prefix.size() && startsWith(parts, prefix)) {
                const QString head = parts.at(prefix.size());
                const bool exact = parts.size() == prefix.size() + 1;
                // A file must be named itself and lie directly in the folder. A chosen folder
                // brings its own entry and everything below it.
                const bool chosen = (exact && !entry.folder && files.contains(head)) ||
                                    ((entry.folder || !exact) && folders.contains(head));
                if (!chosen)
                    continue;
                // The prefix is cut off but the chosen name stays: with paths "a" and folder "b",
                // "a/b/c.txt" arrives as "b/c.txt" under the target.
                relative = parts.mid(prefix.size());
            } else {
                continue;
            }
            if (entry.folder) {
                folderFor(relative);
            } else {
                host->addFileWithContent(folderFor(relative.mid(0, relative.size() - 1)), relative.last(), entry.data);
            }
            ++copied;
        }
        // Folders and files are made only for chosen entries, so a refusal here leaves the drive
        // as it was.
        if (copied == 0)
            return extractRefused(QStringLiteral("没有可解压的文件"), 990004);
        std::lock_guard lock(m_mutex);
        return extractAccepted({{QStringLiteral("extract_id"), QString::number(++m_nextID)}});
    }

    // The address of one file entry's bytes on the download host, handed out per user.
    QJsonObject down(RemoteTree &tree, const files::Params &params, const AuthUser &user)
    {
        const QString pickCode = params.value(QStringLiteral("pick_code"));
        const auto entries = readyEntries(user, pickCode);
        if (!tree.entryByPickCode(pickCode) || !entries)
            return extractRefused(QStringLiteral("压缩包尚未解压完成"));
        const QStringList wanted = folderParts(params.value(QStringLiteral("full_name")));
        // Compares split paths, so a leading slash in full_name makes no difference. An empty path
        // is ruled out because it would equal an entry whose name has no parts; among entries with
        // the same path the first wins.
        const auto found = std::find_if(entries->cbegin(), entries->cend(),
                                        [&](const Entry &e) { return !e.folder && !wanted.isEmpty() && e.parts() == wanted; });
        if (found == entries->cend())
            return extractRefused(QStringLiteral("文件不存在"), 990005);
        std::lock_guard lock(m_mutex);
        // Base 36 uses the digits and lower-case letters that the download route's pattern
        // accepts. The first token is 46656 in base 36, which is "1000".
        const QString token = QString::number(++m_nextToken, 36);
        m_downloads.insert(token, found->data);
        return extractAccepted({{QStringLiteral("url"), m_service->baseUrl(QStringLiteral("download")).toString()
                                                     + QStringLiteral("/extracted/") + token}});
    }

    // GET /extracted/<token> on the download host: the entry's bytes, a single Range honoured.
    void serveDownload(const httplib::Request &request, httplib::Response &response)
    {
        // The bytes are taken out under the lock and sent without it. The token stays in the map,
        // so an address can be fetched more than once.
        std::optional<QByteArray> bytes;
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_downloads.constFind(QString::fromStdString(request.matches[1].str()));
            if (it != m_downloads.cend())
                bytes = *it;
        }
        if (!bytes) {
            response.status = 404;
            return;
        }
        response.set_header("Accept-Ranges", "bytes");
        // The provider runs after this handler has returned, so the lambda keeps its own copy of
        // the data. The server asks for an offset and length, which is how a Range request gets
        // just its part.
        response.set_content_provider(size_t(bytes->size()), "application/octet-stream",
                                      [data = *bytes](size_t offset, size_t length, httplib::DataSink &sink) {
                                          return sink.write(data.constData() + offset, length);
                                      });
    }

    VexoService *m_service;
    std::mutex m_mutex;
    QMap<QString, Extraction> m_extractions;
    QMap<QString, QByteArray> m_downloads; // token → bytes
    qint64 m_nextToken = 46655;
    int m_pace = kMaxEntries;
    qint64 m_nextID = 7000;
};

// Binds the handlers to their routes. A request without a signed-in user is refused here, so the
// handlers can rely on having one. The lambdas capture this, so the object must outlive the
// routes.
void ExtractImpl::install()
{
    using Handler = QJsonObject (ExtractImpl::*)(RemoteTree &, const files::Params &, const AuthUser &);
    const auto route = [this](const QString &method, const QString &path, Handler handler) {
        files::routeOnTree(*m_service, QStringLiteral("webapi"), method, path,
                           [this, handler](RemoteTree &tree, const files::Params &params, const std::optional<AuthUser> &user,
                                           httplib::Response &response) {
                               files::reply(params, response, user ? (this->*handler)(tree, params, *user)
                                                                   : extractRefused(QStringLiteral("未登录"), 990001));
                           });
    };
    route(QStringLiteral("GET"), QStringLiteral("/files/push_extract"), &ExtractImpl::status);
    route(QStringLiteral("POST"), QStringLiteral("/files/push_extract"), &ExtractImpl::push);
    route(QStringLiteral("GET"), QStringLiteral("/files/extract_info"), &ExtractImpl::info);
    route(QStringLiteral("POST"), QStringLiteral("/files/add_extract_file"), &ExtractImpl::add);
    route(QStringLiteral("GET"), QStringLiteral("/files/extract_down_file"), &ExtractImpl::down);
    m_service->route(QStringLiteral("download"), QStringLiteral("GET"), QStringLiteral("/extracted/([0-9a-z]+)"),
                     [this](const httplib::Request &request, httplib::Response &response) { serveDownload(request, response); });
}

} // namespace

// Builds an archive in memory. libarchive needs the format, filter, options and passphrase before
// the archive is opened, and each entry's header before its data.
QByteArray makeArchive(ArchiveFormat format, const QList<ArchiveItem> &items, const QString &password)
{
    archive *writer = archive_write_new();
    switch (format) {
    case ArchiveFormat::Zip: archive_write_set_format_zip(writer); break;
    case ArchiveFormat::ZipCrypto:
        archive_write_set_format_zip(writer);
        archive_write_set_options(writer, "zip:encryption=zipcrypt");
        break;
    case ArchiveFormat::ZipAES:
        archive_write_set_format_zip(writer);
        archive_write_set_options(writer, "zip:encryption=aes256");
        break;
    case ArchiveFormat::SevenZip: archive_write_set_format_7zip(writer); break;
    case ArchiveFormat::TarGz:
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_gzip(writer);
        break;
    case ArchiveFormat::TarBz2:
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_bzip2(writer);
        break;
    case ArchiveFormat::TarXz:
        archive_write_set_format_pax_restricted(writer);
        archive_write_add_filter_xz(writer);
        break;
    }
    const QByteArray secret = password.toUtf8();
    if (!password.isEmpty())
        archive_write_set_passphrase(writer, secret.constData());
    // The finished archive has to fit into this fixed buffer. libarchive writes straight into it,
    // so it must not be resized before the writer is closed.
    QByteArray out(64 * 1024 * 1024, Qt::Uninitialized);
    size_t used = 0;
    // Keeps the last block from being padded, so that used ends up as the true length of the
    // archive.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open_memory(writer, out.data(), size_t(out.size()), &used);
    for (const ArchiveItem &item : items) {
        archive_entry *entry = archive_entry_new();
        const QByteArray name = item.name.toUtf8();
        archive_entry_set_pathname_utf8(entry, name.constData());
        // The trailing slash alone decides; content given for a folder is ignored.
        const bool folder = item.name.endsWith(QLatin1Char('/'));
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        // The size has to be known before the header is written, since formats such as tar store
        // it there.
        archive_entry_set_size(entry, folder ? 0 : item.content.size());
        // A fixed time, so that entry times do not depend on when the archive is made.
        archive_entry_set_mtime(entry, 1700000000, 0);
        archive_write_header(writer, entry);
        if (!folder && !item.content.isEmpty())
            archive_write_data(writer, item.content.constData(), size_t(item.content.size()));
        archive_entry_free(entry);
    }
    // Closing writes out what is still pending, such as the zip directory, so used is final only
    // after it and the truncation has to follow.
    archive_write_close(writer);
    archive_write_free(writer);
    out.truncate(qsizetype(used));
    return out;
}

void installExtractEndpoints(VexoService &service)
{
    auto impl = std::make_shared<ExtractImpl>(service);
    impl->install();
    std::lock_guard lock(service.state().mutex);
    // Stored as a pointer to the base class because extractStandin() asks the QVariant for exactly
    // that type. This reference keeps the object behind the routes alive.
    service.state().values[kExtractStateKey] = QVariant::fromValue(std::shared_ptr<ExtractStandin>(impl));
}

// Must follow installExtractEndpoints(), as at() throws for a missing key. The reference stays
// valid because the service state keeps its own shared pointer.
ExtractStandin &extractStandin(VexoService &service)
{
    std::lock_guard lock(service.state().mutex);
    return *service.state().values.at(kExtractStateKey).value<std::shared_ptr<ExtractStandin>>();
}

} // namespace standin
