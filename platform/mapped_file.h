#pragma once

#include "platform/error.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

// A whole file mapped read-only into memory, for reading large files piece by piece without
// copying them into a buffer. Pieces already used can be handed back (`release`): the pages leave
// the process's resident set and are read again from the file if touched once more.
class MappedFile {
public:
    // Nothing (and `error`: NSCocoaErrorDomain 260 missing, 257 unreadable, 256 not mappable) when
    // the file cannot be opened and mapped. An empty file maps to an empty view.
    static std::unique_ptr<MappedFile> open(const QString &path, std::optional<Error> *error = nullptr);

    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;

    qint64 size() const { return m_size; }
    const char *data() const { return m_data; }
    QByteArrayView view(qint64 offset, qint64 length) const;
    // Drops the whole pages inside [offset, offset + length) from memory.
    void release(qint64 offset, qint64 length) const;

private:
    MappedFile() = default;
    int m_fd = -1;
    const char *m_data = nullptr;
    qint64 m_size = 0;
};

} // namespace platform
