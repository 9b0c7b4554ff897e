#pragma once

#include <QString>

#include <ostream>

// Readable GoogleTest failure messages for QString values (inline, so any number of test files
// of one binary may include it).
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
