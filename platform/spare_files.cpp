/*
 * Renames unwanted files to hidden spares in their own folder, up to a limit per folder, and hands
 * them out again by path. retire() records a spare through keep(), take() gives one up, and
 * dropFolder() deletes the rest. The mutex guards the list of spares, not the renames and
 * deletions.
 */
#include "platform/spare_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace platform {

SpareFiles::SpareFiles(int perFolder) : m_perFolder(perFolder) {}

QByteArray SpareFiles::spareName(const QByteArray &folder)
{
    return folder + "/.spare-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++m_counter);
}

bool SpareFiles::retire(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // Links stay unresolved, so take() and dropFolder() must be given this same spelling of the
    // folder.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    bool full = false;
    {
        std::lock_guard lock(m_mutex);
        full = m_spares.value(folder).size() >= m_perFolder;
    }
    // rename() moves a link itself, never what it points to.
    if (!full) {
        const QByteArray spare = spareName(folder);
        if (::rename(target.constData(), spare.constData()) == 0) {
            keep(folder, spare);
            return true;
        }
        if (errno == ENOENT)
            return true;
    }
    return ::unlink(target.constData()) == 0 || errno == ENOENT;
}

void SpareFiles::keep(const QByteArray &folder, const QByteArray &path)
{
    {
        std::lock_guard lock(m_mutex);
        QList<QByteArray> &spares = m_spares[folder];
        // Checked again because retire() renames unlocked: with a limit of 2 and one spare, two
        // threads can both pass its check, and the later one's file is deleted here.
        if (spares.size() < m_perFolder) {
            spares.append(path);
            return;
        }
    }
    ::unlink(path.constData());
}

QByteArray SpareFiles::take(const QByteArray &folder)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_spares.find(folder);
    if (found == m_spares.end() || found->isEmpty())
        return {};
    // The path is forgotten here, so dropFolder() will no longer delete that file.
    return found->takeLast();
}

void SpareFiles::dropFolder(const QByteArray &folder)
{
    QList<QByteArray> spares;
    {
        std::lock_guard lock(m_mutex);
        spares = m_spares.take(folder);
    }
    for (const QByteArray &spare : std::as_const(spares))
        ::unlink(spare.constData());
}

} // namespace platform
