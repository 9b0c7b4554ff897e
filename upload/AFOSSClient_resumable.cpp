// The resumable upload of a local file: a record of the multipart upload in the record directory,
// so that a later run with the same file continues where this one stopped.
#include "upload/AFOSSClient_p.h"

#include "platform/crypto.h"
#include "platform/file_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <mutex>

namespace {

constexpr qint64 kMaxRecordSize = 4LL * 1024 * 1024;
// Part numbers run from 1 up to this; start refuses a file that would need more, which is why
// nextPart can narrow a number to int.
constexpr qint64 kMaxPartCount = 10000;

// What identifies the file and the upload a record belongs to.
struct Identity {
    QString bucket;
    QString objectKey;
    QString filePath;
    qint64 fileSize = 0;
    qint64 modified = 0; // ms since 1970
    qint64 partSize = 0;
};

// One upload run. start picks a single PUT or the multipart path; on the latter, resumeFromRecord
// or initiate settles the UploadId, nextPart sends one part and is called again from that part's
// reply, and complete ends the run. The reply callbacks hold a shared pointer to the object, so
// the caller may drop the returned handle without ending the upload.
class ResumableUpload final : public AFOSSResumableUpload, public std::enable_shared_from_this<ResumableUpload> {
public:
    ResumableUpload(std::shared_ptr<AFOSSClient> client, AFOSSClient::ResumableUploadRequest request,
                    AFOSSClient::ResumableCompletion completion)
        : m_client(std::move(client)), m_request(std::move(request)), m_completion(std::move(completion))
    {
    }

    // Only sets a flag, so it can be called from any thread. nextPart reads it before it picks a
    // part: a part already on its way is not interrupted.
    void cancel() override { m_cancelled.store(true); }
    bool isCancelled() const override { return m_cancelled.load(); }

    void start();

private:
    void finish(const std::optional<QMap<QString, QString>> &fields, const platform::OptionalError &error);
    bool fileUnchanged() const;
    void resumeFromRecord();
    void initiate();
    void nextPart();
    void complete();
    void writeRecord();
    std::optional<QByteArray> readPart(qint64 partNumber, platform::OptionalError &error) const;
    qint64 partLength(qint64 partNumber) const
    {
        // Valid only for part numbers from 1 to m_partCount. With 256000 bytes in parts of 102400,
        // part 1 gives min(102400, 256000) = 102400 and part 3 gives min(102400, 256000 - 204800)
        // = 51200.
        return std::min(m_identity.partSize, m_identity.fileSize - (partNumber - 1) * m_identity.partSize);
    }

    std::shared_ptr<AFOSSClient> m_client;
    AFOSSClient::ResumableUploadRequest m_request;
    AFOSSClient::ResumableCompletion m_completion;
    std::atomic<bool> m_cancelled{false};
    std::once_flag m_finished;

    Identity m_identity;
    // Stays empty when the caller gave no record directory or it could not be created; the upload
    // then runs without a record.
    QString m_recordPath;
    qint64 m_partCount = 0;
    QString m_uploadId;
    QMap<qint64, AFOSSPart> m_done; // touched by one step at a time
    // Bytes reported to the caller's progress so far; each finished piece is reported whole even
    // when the session's own progress stopped short of its end.
    std::shared_ptr<std::atomic<qint64>> m_reported = std::make_shared<std::atomic<qint64>>(0);
    void reportUpTo(qint64 total);
};

// The session's progress and a finished piece report from different threads: the mark only rises.
void raiseTo(std::atomic<qint64> &mark, qint64 value)
{
    // A failed exchange loads the current mark into seen, so the loop ends once the value is
    // stored or another thread has set a mark at least as high. With the mark at 500, a late 400
    // changes nothing.
    for (qint64 seen = mark.load(); value > seen && !mark.compare_exchange_weak(seen, value);) {
    }
}

void ResumableUpload::reportUpTo(qint64 total)
{
    if (!m_request.progress)
        return;
    // Reports just the rest the session left out. If it stopped at 90000 and the part ends at
    // 102400, the caller gets 12400 more bytes; if it had already reached 102400, the callback is
    // not called.
    const qint64 before = m_reported->load();
    raiseTo(*m_reported, total);
    if (total > before)
        m_request.progress(total - before, total, m_identity.fileSize);
}

void ResumableUpload::finish(const std::optional<QMap<QString, QString>> &fields, const platform::OptionalError &error)
{
    std::call_once(m_finished, [&] {
        if (m_completion)
            m_completion(fields, error);
        // Lets go of whatever the caller captured, which may include the returned handle and would
        // then keep this object alive in a circle.
        m_completion = nullptr;
    });
}

bool ResumableUpload::fileUnchanged() const
{
    const QFileInfo info(m_identity.filePath);
    return info.isFile() && info.size() == m_identity.fileSize
           && info.lastModified().toMSecsSinceEpoch() == m_identity.modified;
}

void ResumableUpload::start()
{
    const QFileInfo info(m_request.filePath);
    if (!info.isFile() || !info.isReadable())
        return finish(std::nullopt, afoss::clientError(AFOSSClientErrorFileUnreadable,
                                                       QStringLiteral("无法读取文件: %1").arg(m_request.filePath)));
    // The part size is raised to at least 102400 bytes, which also keeps the division below from
    // meeting zero or a negative number. The raised value is the one the record stores and is
    // compared with.
    m_identity = {m_request.bucket, m_request.objectKey, info.absoluteFilePath(), info.size(),
                  info.lastModified().toMSecsSinceEpoch(), std::max<qint64>(m_request.partSize, 100 * 1024)};
    // Rounds up: 256000 bytes in parts of 102400 give 358399 / 102400 = 3 parts. An empty file
    // gives 0 and takes the single PUT.
    m_partCount = (m_identity.fileSize + m_identity.partSize - 1) / m_identity.partSize;
    // At the smallest part size the limit is 1024000000 bytes; for a larger file the caller has to
    // ask for larger parts.
    if (m_partCount > kMaxPartCount)
        return finish(std::nullopt, afoss::clientError(AFOSSClientErrorInvalidArgument, QStringLiteral("文件分片过多")));

    if (m_partCount <= 1) {
        // One part or none: the whole file in one PUT.
        platform::OptionalError error;
        QFile file(m_identity.filePath);
        if (!file.open(QIODevice::ReadOnly))
            return finish(std::nullopt, afoss::clientError(AFOSSClientErrorFileUnreadable, file.errorString()));
        // Asks for one byte more than expected, so that a file that has grown since it was
        // measured fails the size check just like one that has shrunk.
        const QByteArray data = file.read(m_identity.fileSize + 1);
        if (data.size() != m_identity.fileSize)
            return finish(std::nullopt, afoss::clientError(AFOSSClientErrorFileUnreadable, QStringLiteral("文件在上传时被修改")));
        auto self = shared_from_this();
        AFOSSClient::Progress progress;
        if (m_request.progress) {
            progress = [report = m_request.progress, reported = m_reported](qint64 sent, qint64 total, qint64 expected) {
                raiseTo(*reported, total);
                report(sent, total, expected);
            };
        }
        m_client->putObject(m_identity.bucket, m_identity.objectKey, data, progress,
                            [self](const std::optional<QMap<QString, QString>> &fields, const platform::OptionalError &error) {
                                if (fields && !error)
                                    self->reportUpTo(self->m_identity.fileSize);
                                self->finish(fields, error);
                            });
        return;
    }

    if (!m_request.recordDirectory.isEmpty() && QDir().mkpath(m_request.recordDirectory)) {
        // The name depends on bucket, key and absolute path but not on size or time: a changed
        // file finds its old record under the same name, and resumeFromRecord discards it. The
        // three-argument arg fills all places at once, so a percent sign in a key is not taken for
        // a place.
        const QByteArray name = QStringLiteral("%1\n%2\n%3").arg(m_identity.bucket, m_identity.objectKey, m_identity.filePath).toUtf8();
        m_recordPath = m_request.recordDirectory + QLatin1Char('/')
                       + QString::fromLatin1(platform::crypto::md5(name).toHex()) + QStringLiteral(".ossrecord");
    }
    resumeFromRecord();
}

void ResumableUpload::resumeFromRecord()
{
    if (m_recordPath.isEmpty())
        return initiate();
    const std::optional<QByteArray> data = platform::readWholeFile(m_recordPath, nullptr, kMaxRecordSize);
    const QJsonObject record = data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    // Everything must match, since the stored parts are usable only if they were cut from the same
    // bytes at the same offsets. A missing size reads as -1, which no real size equals.
    const bool same = record.value(QStringLiteral("bucket")).toString() == m_identity.bucket
                      && record.value(QStringLiteral("objectKey")).toString() == m_identity.objectKey
                      && record.value(QStringLiteral("filePath")).toString() == m_identity.filePath
                      && qint64(record.value(QStringLiteral("fileSize")).toDouble(-1)) == m_identity.fileSize
                      && qint64(record.value(QStringLiteral("modified")).toDouble(-1)) == m_identity.modified
                      && qint64(record.value(QStringLiteral("partSize")).toDouble(-1)) == m_identity.partSize;
    const QString uploadId = record.value(QStringLiteral("uploadId")).toString();
    if (!same || uploadId.isEmpty()) {
        QFile::remove(m_recordPath);
        return initiate();
    }
    m_uploadId = uploadId;
    auto self = shared_from_this();
    afoss::log(QStringLiteral("[OSS] 续传 %1/%2 (UploadId %3)").arg(m_identity.bucket, m_identity.objectKey, uploadId));
    // What the store holds counts, not what the record remembers.
    m_client->listParts(m_identity.bucket, m_identity.objectKey, uploadId,
                        [self](const std::optional<QList<AFOSSPart>> &parts, const platform::OptionalError &error) {
                            // afoss::serverError turns HTTP 404 into -404: the store no longer
                            // knows this UploadId, so the record goes and a new multipart upload
                            // begins. Other errors end the run but leave the record for a later
                            // try.
                            if (error && error->domain == AFOSSServerErrorDomain && error->code == -404) {
                                QFile::remove(self->m_recordPath);
                                self->m_uploadId.clear();
                                return self->initiate();
                            }
                            if (error)
                                return self->finish(std::nullopt, error);
                            for (const AFOSSPart &part : *parts) {
                                // The range test comes first because partLength is meaningful only
                                // inside it. A part of another length is left out of m_done, so
                                // nextPart sends that number again.
                                if (part.partNumber >= 1 && part.partNumber <= self->m_partCount
                                    && part.size == self->partLength(part.partNumber))
                                    self->m_done.insert(part.partNumber, part);
                            }
                            self->nextPart();
                        });
}

void ResumableUpload::initiate()
{
    auto self = shared_from_this();
    m_client->initiateMultipartUpload(m_identity.bucket, m_identity.objectKey, QStringLiteral("application/octet-stream"),
                                      [self](const std::optional<QString> &uploadId, const platform::OptionalError &error) {
                                          if (error || !uploadId)
                                              return self->finish(std::nullopt, error);
                                          self->m_uploadId = *uploadId;
                                          // Written before the first part goes out, so that a run
                                          // broken off during that part still leaves its UploadId
                                          // behind.
                                          self->writeRecord();
                                          self->nextPart();
                                      });
}

void ResumableUpload::writeRecord()
{
    if (m_recordPath.isEmpty())
        return;
    QJsonArray parts;
    for (const AFOSSPart &part : std::as_const(m_done))
        parts.append(QJsonObject{{QStringLiteral("partNumber"), part.partNumber}, {QStringLiteral("eTag"), part.eTag},
                                 {QStringLiteral("size"), part.size}});
    const QJsonObject record{{QStringLiteral("bucket"), m_identity.bucket},
                             {QStringLiteral("objectKey"), m_identity.objectKey},
                             {QStringLiteral("filePath"), m_identity.filePath},
                             {QStringLiteral("fileSize"), m_identity.fileSize},
                             {QStringLiteral("modified"), m_identity.modified},
                             {QStringLiteral("partSize"), m_identity.partSize},
                             {QStringLiteral("uploadId"), m_uploadId},
                             {QStringLiteral("parts"), parts}};
    // A record that cannot be written only costs a restart from the beginning next time.
    platform::writeFileAtomically(m_recordPath, QJsonDocument(record).toJson(QJsonDocument::Compact), 0600);
}

std::optional<QByteArray> ResumableUpload::readPart(qint64 partNumber, platform::OptionalError &error) const
{
    QFile file(m_identity.filePath);
    const qint64 length = partLength(partNumber);
    // Checked again before each part, since parts read from two states of the file would be joined
    // into one object. Part 3 at 102400 bytes a part starts at offset 204800.
    if (!fileUnchanged() || !file.open(QIODevice::ReadOnly) || !file.seek((partNumber - 1) * m_identity.partSize)) {
        error = afoss::clientError(AFOSSClientErrorFileUnreadable, QStringLiteral("文件不可读或在上传时被修改"));
        return std::nullopt;
    }
    QByteArray data = file.read(length);
    if (data.size() != length) {
        error = afoss::clientError(AFOSSClientErrorFileUnreadable, QStringLiteral("文件在上传时被修改"));
        return std::nullopt;
    }
    return data;
}

void ResumableUpload::nextPart()
{
    // Also reached after the last part, so a cancel at that point still keeps the upload from
    // being completed. The record stays, and a later run can go on from it.
    if (m_cancelled.load())
        return finish(std::nullopt, afoss::clientError(AFOSSClientErrorCancelled, QStringLiteral("上传已取消")));
    qint64 next = 0;
    qint64 sentBefore = 0;
    // Finds the lowest missing part and adds up all held ones, including those behind the gap. If
    // the store holds parts 1 and 3 of 256000 bytes in parts of 102400, next is 2 and sentBefore
    // is 102400 + 51200 = 153600; finishing part 2 brings the total to 256000.
    for (qint64 n = 1; n <= m_partCount; ++n) {
        if (m_done.contains(n))
            sentBefore += partLength(n);
        else if (next == 0)
            next = n;
    }
    if (next == 0)
        return complete();
    platform::OptionalError readError;
    const std::optional<QByteArray> data = readPart(next, readError);
    if (!data)
        return finish(std::nullopt, readError);
    auto self = shared_from_this();
    const qint64 total = m_identity.fileSize;
    AFOSSClient::Progress progress;
    if (m_request.progress) {
        progress = [report = m_request.progress, reported = m_reported, sentBefore, total](qint64 bytesSent, qint64 totalBytesSent,
                                                                                          qint64) {
            // The session counts from the start of this part; the bytes of the parts already held
            // are added so that the caller sees the whole file.
            raiseTo(*reported, sentBefore + totalBytesSent);
            report(bytesSent, sentBefore + totalBytesSent, total);
        };
    }
    const qint64 length = data->size();
    m_client->uploadPart(m_identity.bucket, m_identity.objectKey, m_uploadId, int(next), *data, progress,
                         [self, next, length, sentBefore](const std::optional<QString> &eTag, const platform::OptionalError &error) {
                             if (error || !eTag)
                                 return self->finish(std::nullopt, error);
                             // The part has to be in m_done before nextPart runs, or the same
                             // number would be chosen again.
                             self->m_done.insert(next, AFOSSPart{next, *eTag, length});
                             self->reportUpTo(sentBefore + length);
                             self->writeRecord();
                             self->nextPart();
                         });
}

void ResumableUpload::complete()
{
    auto self = shared_from_this();
    // QMap hands out its values in key order, so the completion document lists the parts by
    // ascending number, as the store requires.
    m_client->completeMultipartUpload(m_identity.bucket, m_identity.objectKey, m_uploadId, m_done.values(),
                                      [self](const std::optional<AFOSSClient::CompleteResult> &result,
                                             const platform::OptionalError &error) {
                                          if (error || !result)
                                              return self->finish(std::nullopt, error);
                                          if (!self->m_recordPath.isEmpty())
                                              QFile::remove(self->m_recordPath);
                                          QMap<QString, QString> fields = result->headerFields;
                                          // The ETag from the reply's headers wins; the one from
                                          // the XML body is used only when the headers have none.
                                          if (AFOSSClient::headerValue(fields, QStringLiteral("ETag")).isEmpty()
                                              && !result->eTag.isEmpty())
                                              fields.insert(QStringLiteral("ETag"), result->eTag);
                                          self->finish(fields, std::nullopt);
                                      });
}

} // namespace

std::shared_ptr<AFOSSResumableUpload> AFOSSClient::resumableUpload(const ResumableUploadRequest &request,
                                                                   ResumableCompletion completion)
{
    // start uses shared_from_this, which works only once a shared pointer owns the object, so the
    // constructor cannot call it. The completion may run before this function returns, for
    // instance for an unreadable file.
    auto upload = std::make_shared<ResumableUpload>(shared_from_this(), request, std::move(completion));
    upload->start();
    return upload;
}
