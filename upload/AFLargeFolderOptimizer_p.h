#pragma once

// Shared between the large-folder optimiser's source files; not for use elsewhere.

#include <QString>

namespace aflargefolder {
// The text after the last dot of a name, when a dot has something before it ("a.txt" -> "txt",
// ".hidden" and "name" -> "").
inline QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}
} // namespace aflargefolder
