#pragma once

// A Content-Type header's value read into what a URL response reports: its media type (lower
// case, without parameters) and the charset parameter (lower case; empty when there is none).
// Read by hand, once per response: "text/html; charset=UTF-8", "text/plain;charset=\"gbk\"".

#include <QString>
#include <QStringView>

namespace platform {

struct ContentTypeParts {
    QString mimeType;
    QString charset;
};

ContentTypeParts splitContentType(QStringView value);

} // namespace platform
