#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariantMap>

// The shared-files page's plain parts: its columns, the share cell's icon choice and the colour of
// a share cell's text.
namespace AFSharedFilesCells {

struct Column {
    QString identifier;
    QString title;
    int width = 0;
    int minimum = 0;
    int maximum = 0; // 0: none
};
// The share table's ten columns, in order; the first resizes with the table.
const QList<Column> &shareColumns();

// Which icon a share record's name cell shows, first hit wins.
enum class IconChoice {
    MultipleFiles, // `file_category` 2 (when the several-files icon exists)
    Folder,        // `isDirectory`, or `file_category` 0: the folder icon for the name
    Extension,     // a non-empty `fileExtension`: the icon of its type
    Generic,       // anything else: the window's icon for the (empty) extension
};
IconChoice iconChoice(const QVariantMap &share, bool multipleFilesIconExists);

// The colour of a share cell's text: in the `shareStatus` column red for "已过期" and green for
// "正常"; the label colour everywhere else.
QColor textColor(const QString &columnIdentifier, const QString &text);

} // namespace AFSharedFilesCells
