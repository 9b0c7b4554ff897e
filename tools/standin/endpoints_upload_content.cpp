// The upload side's content: bytes held by SHA-1 in the content folder, the store's objects read
// back, and issued objects filed into the drive once complete.
#include "tools/standin/endpoints_upload_p.h"

#include "tools/standin/endpoints_history.h"
#include "tools/standin/service.h"
#include "tools/standin/text_util.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>

#include <openssl/evp.h>

namespace standin {

using uploadside::sha1Upper;
using upload::UploadState;

// Makes the folder on each call, so writers can open the returned path at once. contentOf builds
// its path itself, because a lookup has no need to create the folder.
QString UploadStandinImpl::contentPath(const QString &name) const
{
    QDir().mkpath(m_contentFolder);
    return m_contentFolder + QLatin1Char('/') + name;
}

// Files are named by their digest, so an equal name means equal bytes and one copy is enough.
// After true, `file` is gone: renamed to its SHA-1, or removed as a duplicate. After false it may
// still be there, and the caller has to clean it up.
bool UploadStandinImpl::takeContent(const QString &file, const QString &sha1) const
{
    const QString target = contentPath(sha1);
    if (QFile::exists(target)) { // the same content is there already
        QFile::remove(file);
        return true;
    }
    return QFile::rename(file, target);
}

// The digest is known only after the last piece, so the copy starts under a random ".incoming-"
// name and is renamed at the end. Such a name fails contentOf's pattern of forty hex digits, so a
// half-written copy is not handed out as content.
std::optional<QString> UploadStandinImpl::copyContent(const upload::StoredObject &object) const
{
    const QString temporary = contentPath(QStringLiteral(".incoming-") + randomHex(8));
    QFile content(temporary);
    if (!content.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::nullopt;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    bool written = true;
    const bool read = UploadState::readObject(object, [&](const QByteArray &piece) {
        EVP_DigestUpdate(ctx, piece.constData(), size_t(piece.size()));
        // Once a write comes up short, `written` stays false and the && skips the later writes;
        // the digest is then discarded with the copy.
        written = written && content.write(piece) == piece.size();
    });
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, out, &length);
    EVP_MD_CTX_free(ctx);
    // Closed before the rename or removal below, which some platforms refuse for an open file.
    content.close();
    const QString sha1 = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex().toUpper());
    // The order matters: takeContent runs only after a full read and a full write, so a partial
    // copy is not filed under a digest.
    if (!read || !written || !takeContent(temporary, sha1)) {
        QFile::remove(temporary);
        return std::nullopt;
    }
    return sha1;
}

// QSaveFile replaces the target only on commit, so a reader sees the former file or the whole new
// one.
void UploadStandinImpl::storeContent(const QString &sha1, const QByteArray &bytes) const
{
    QSaveFile file(contentPath(sha1));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

// The bytes are stored before the tree entry exists, so a request that finds the entry through
// heldEntry can already read them through contentOf.
QString UploadStandinImpl::addContent(const QString &parentID, const QString &name, const QByteArray &bytes)
{
    const QString sha1 = sha1Upper(bytes);
    storeContent(sha1, bytes);
    return m_tree->addFile(parentID, name, bytes.size(), sha1);
}

std::optional<QByteArray> UploadStandinImpl::contentOf(const QString &sha1) const
{
    // The digest becomes a file name, so its form is checked first. A lower-case digest gives
    // nullopt even when the content is held.
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{40}$"));
    if (!hex.match(sha1).hasMatch())
        return std::nullopt;
    QFile file(m_contentFolder + QLatin1Char('/') + sha1);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QByteArray> UploadStandinImpl::objectBytes(const QString &bucket, const QString &key) const
{
    // The lock is kept while the files are read, so clearObjects cannot delete them halfway.
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->objects.constFind(UploadState::objectName(bucket, key));
    if (it == m_state->objects.constEnd())
        return std::nullopt;
    QByteArray bytes;
    if (!UploadState::readObject(*it, [&](const QByteArray &piece) { bytes += piece; }))
        return std::nullopt;
    return bytes;
}

std::optional<qint64> UploadStandinImpl::objectSize(const QString &bucket, const QString &key) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->objects.constFind(UploadState::objectName(bucket, key));
    if (it == m_state->objects.constEnd())
        return std::nullopt;
    return it->size;
}

std::optional<QString> UploadStandinImpl::objectSHA1(const QString &bucket, const QString &key) const
{
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->objects.constFind(UploadState::objectName(bucket, key));
    if (it == m_state->objects.constEnd())
        return std::nullopt;
    // Hashed afresh from the stored files instead of taken from the object's sha1 field, so it
    // reflects the bytes actually kept.
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    if (!UploadState::readObject(*it, [&](const QByteArray &piece) { sha1.addData(piece); }))
        return std::nullopt;
    return QString::fromLatin1(sha1.result().toHex().toUpper());
}

void UploadStandinImpl::clearObjects()
{
    std::lock_guard lock(m_state->mutex);
    for (const upload::StoredObject &object : std::as_const(m_state->objects))
        UploadState::removeObject(object);
    for (const upload::MultipartUpload &open : std::as_const(m_state->uploads)) {
        for (const upload::StoredPart &part : open.parts)
            QFile::remove(part.path);
    }
    m_state->objects.clear();
    m_state->uploads.clear();
    // Written after both maps are emptied, so the saved index agrees with them. Issued records are
    // left alone: an object filed earlier still resolves through its filedID.
    m_state->saveOpenUploads();
}

std::optional<RemoteEntry> UploadStandinImpl::heldEntry(const QString &sha1, qint64 size) const
{
    return m_tree->fileWithContent(sha1, size);
}

std::optional<RemoteEntry> UploadStandinImpl::fileObject(const QString &bucket, const QString &key)
{
    // Held from lookup to the end, so two simultaneous calls for one object cannot both file it.
    std::lock_guard lock(m_state->mutex);
    const QString name = UploadState::objectName(bucket, key);
    auto issued = m_state->issued.find(name);
    if (issued == m_state->issued.end())
        return std::nullopt;
    // A repeated call returns the entry made the first time, without another file, history record
    // or count.
    if (!issued->filedID.isEmpty())
        return m_tree->entry(issued->filedID);
    const auto object = m_state->objects.find(name);
    if (object == m_state->objects.end())
        return std::nullopt;
    QString sha1 = object->sha1;
    // Cleared as it is taken: the file is moved or deleted next, and a later call must not find
    // its old path.
    const QString ready = std::exchange(object->contentFile, QString());
    if (sha1.isEmpty() || ready.isEmpty() || !takeContent(ready, sha1)) {
        if (!ready.isEmpty())
            QFile::remove(ready);
        // Read once from the store's files, never whole into memory: hashed and copied as it goes.
        const std::optional<QString> digest = copyContent(*object);
        if (!digest)
            return std::nullopt;
        sha1 = *digest;
    }
    // filedID is set only once the content is in place. A failed copy returns earlier and leaves
    // the object unfiled, so a later call can try again.
    issued->filedID = m_tree->addFile(issued->folderID, issued->fileName, object->size, sha1);
    ++m_state->filedObjects;
    const auto filed = m_tree->entry(issued->filedID);
    if (filed)
        uploadHistory(*m_service).recordUpload(issued->userID, *filed);
    return filed;
}

} // namespace standin
