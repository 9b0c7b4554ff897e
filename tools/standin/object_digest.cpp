// Object digests carried forward part by part (object_digest_p.h).
#include "tools/standin/object_digest_p.h"

#include <QFile>
#include <QStringList>

#include <openssl/evp.h>

#include <optional>

namespace standin::upload {

// The mutex guards offered, done, broken and taken. The worker uses ctx and content without it in
// fold, and take touches them only once done equals offered.size().
struct ObjectDigest::Private {
    std::mutex mutex;
    std::condition_variable folded;
    QString contentPath;
    QStringList offered; // ETags of parts 1..n handed to the worker
    int done = 0;        // parts folded (or failed) by the worker
    bool broken = false; // the run ended: nothing comes of it
    bool taken = false;
    EVP_MD_CTX *ctx = nullptr;
    QFile content;
};

ObjectDigest::ObjectDigest(QString contentPath) : d(std::make_unique<Private>())
{
    d->contentPath = std::move(contentPath);
    d->ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(d->ctx, EVP_sha1(), nullptr);
    d->content.setFileName(d->contentPath);
}

ObjectDigest::~ObjectDigest()
{
    EVP_MD_CTX_free(d->ctx);
    d->content.close();
    if (!d->taken)
        QFile::remove(d->contentPath);
}

bool ObjectDigest::offer(int number, const QString &eTag, const QString &path,
                         const std::function<void(std::function<void()>)> &post, const std::shared_ptr<ObjectDigest> &self)
{
    std::lock_guard lock(d->mutex);
    // With parts 1 and 2 offered, only number 3 continues. A repeated 2 or an early 4 breaks the
    // run for good, because bytes already hashed cannot be taken back out of the digest.
    if (d->broken || d->taken || number != d->offered.size() + 1) {
        d->broken = true;
        return false;
    }
    d->offered << eTag;
    // The closure's copy of self keeps this object alive until the part is folded. post has to
    // queue the work, not run it here: fold locks the mutex that is still held.
    post([self, path] { self->fold(path); });
    return true;
}

void ObjectDigest::fold(const QString &path)
{
    bool ok = false;
    {
        std::unique_lock lock(d->mutex);
        ok = !d->broken;
    }
    if (ok) {
        // Only this thread touches the digest and the file; `broken` alone is shared.
        QFile part(path);
        // The first part opens the content file and it stays open, since opening it again with
        // WriteOnly would truncate what earlier parts wrote.
        ok = part.open(QIODevice::ReadOnly)
             && (d->content.isOpen() || d->content.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        while (ok) {
            const qint64 n = part.read(buffer.data(), buffer.size());
            if (n == 0)
                break;
            ok = n > 0 && EVP_DigestUpdate(d->ctx, buffer.constData(), size_t(n)) == 1
                 && d->content.write(buffer.constData(), n) == n;
        }
    }
    std::lock_guard lock(d->mutex);
    if (!ok)
        d->broken = true;
    // Failed and skipped parts count as well, or take would wait for a total that never comes.
    ++d->done;
    d->folded.notify_all();
}

std::optional<ObjectDigest::Result> ObjectDigest::take(const QStringList &eTags)
{
    std::unique_lock lock(d->mutex);
    if (d->broken || d->taken || eTags != d->offered)
        return std::nullopt;
    // Waiting releases the mutex so that fold can finish; a part may fail meanwhile, hence the
    // second look at broken.
    d->folded.wait(lock, [this] { return d->done == d->offered.size(); });
    if (d->broken)
        return std::nullopt;
    d->taken = true;
    d->content.close();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(d->ctx, out, &length);
    return Result{QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(length)).toHex().toUpper()),
                  d->contentPath};
}

// m_thread is the last member declared, so the mutex, the queue and the stop flag exist before the
// loop uses them.
DigestWorker::DigestWorker()
    : m_thread([this] {
          std::unique_lock lock(m_mutex);
          for (;;) {
              m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
              if (m_stopping)
                  return;
              std::function<void()> work = std::move(m_work.front());
              m_work.pop_front();
              // Unlocked while the work runs, so post can queue further parts during a long one.
              lock.unlock();
              work();
              work = nullptr; // what it holds goes outside the lock
              lock.lock();
          }
      })
{
}

DigestWorker::~DigestWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void DigestWorker::post(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
}

} // namespace standin::upload
