#include "viewers/AFSimpleFileOpenManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFileOpen, "halvern.viewers.open")

namespace {

std::mutex g_sharedMutex;
std::shared_ptr<AFSimpleFileOpenManager> g_shared;

} // namespace

std::shared_ptr<AFSimpleFileOpenManager> AFSimpleFileOpenManager::sharedManager()
{
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    if (!g_shared)
        g_shared = std::make_shared<AFSimpleFileOpenManager>();
    return g_shared;
}

void AFSimpleFileOpenManager::resetSharedManager()
{
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    g_shared.reset();
}

void AFSimpleFileOpenManager::setDelegate(std::weak_ptr<AFSimpleFileOpenManagerDelegate> delegate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delegate = std::move(delegate);
}

std::shared_ptr<AFSimpleFileOpenManagerDelegate> AFSimpleFileOpenManager::delegate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delegate.lock();
}

void AFSimpleFileOpenManager::setKindOpener(KindOpener opener)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_kindOpener = std::move(opener);
}

void AFSimpleFileOpenManager::openFile(const AFFileNodePtr &file, const AFFileNodeList &filesInDirectory)
{
    if (!file)
        return;
    KindOpener opener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_currentDirectoryFiles = filesInDirectory;
        if (!file->isDirectory()) {
            ++m_openedFileCount;
            opener = m_kindOpener;
        }
    }
    if (file->isDirectory()) {
        if (const auto d = delegate())
            d->fileOpenManagerNeedEnterFolder(file);
        return;
    }
    qCInfo(lcFileOpen).noquote() << QStringLiteral("打开文件: %1").arg(file->fileName());
    if (opener)
        opener(file, filesInDirectory);
}

AFFileNodeList AFSimpleFileOpenManager::currentDirectoryFiles() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_currentDirectoryFiles;
}

qint64 AFSimpleFileOpenManager::openedFileCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openedFileCount;
}
