#pragma once

#include "platform/error.h"
#include "platform/file_util.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace platform {

class Codable;

// Writes a keyed archive whose root is a list straight into a file, an element at a time, for
// lists too long to hold archived in memory (a large folder's files, the task list). The file is
// the one archivedData() makes of the same list: elements are archived as they are given and the
// objects go to the file as the property-list builder streams them, so what stays in memory is a
// small fixed cost per archived object (its place in the file and its "$objects" entry), not the
// archive. finish() replaces `path` atomically (see AtomicFileWriter); destroyed unfinished, or
// after an element that cannot be archived, it leaves `path` as it was.
class KeyedArchiveListWriter {
public:
    explicit KeyedArchiveListWriter(const QString &path, const AtomicWriteOptions &options = {});
    ~KeyedArchiveListWriter();
    KeyedArchiveListWriter(const KeyedArchiveListWriter &) = delete;
    KeyedArchiveListWriter &operator=(const KeyedArchiveListWriter &) = delete;

    // An element as archivedData() writes one of a QVariantList (a CodablePtr in a QVariant for
    // an object). A null value is "$null". An object met twice within one element is stored once;
    // one met in two elements is stored in each.
    void append(const QVariant &value);
    void append(const Codable &object);
    // The first error of the archive or of the file; none when `path` now holds the list.
    std::optional<Error> finish();

private:
    struct List;
    std::unique_ptr<List> m_list;
};

} // namespace platform
