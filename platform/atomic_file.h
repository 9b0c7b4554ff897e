#pragma once

#include "platform/error.h"
#include "platform/file_util.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace platform {

// A file written in pieces and replaced atomically once all of it is there, for content too large
// to hold whole: what writeFileAtomically() does with one buffer. The pieces go to a temporary file
// beside `path` (created readable by the user only, given its final mode before any byte); commit()
// syncs it, renames it over the entry and syncs the folder, under the same options and with the
// same errors. Destroyed without a commit, the temporary file is removed and `path` left as it was.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const QString &path, const AtomicWriteOptions &options = {});
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // False once the file could not be opened or a write failed (see error()).
    bool write(QByteArrayView bytes);
    // Reads `size` bytes written before, from `offset`. False when they cannot be read.
    bool readBack(quint64 offset, char *into, qsizetype size) const;
    // Replaces `path` with what was written; the first error of the whole write, if any.
    std::optional<Error> commit();
    const std::optional<Error> &error() const { return m_error; }

private:
    void takeSpare();
    bool failed(AtomicWriteStep step) const;
    void fail(const QString &what, int err);
    void abandon();

    QString m_path;
    AtomicWriteOptions m_options;
    QByteArray m_target;
    QByteArray m_folder;
    QByteArray m_temporary;
    int m_fd = -1;
    quint64 m_written = 0;
    quint64 m_spareSize = 0;
    std::optional<Error> m_error;
};

} // namespace platform
