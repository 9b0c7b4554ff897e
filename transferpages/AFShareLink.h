#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A share link pasted by the user, or a whole message holding one: the share code after "/s/"
// and the access code, when the text gives one.
namespace AFShareLink {

struct Codes {
    enum class Problem { None, Empty, NoShareCode };
    Problem problem = Problem::None;
    QString shareCode;
    std::optional<QString> accessCode;
};

// A "password=" value is read as the query value it is (percent-decoded once); an access code
// after "访问码:" (ASCII or full-width colon) is letters and digits.
Codes parse(const QString &pastedText);

// The receive request's form body, saving into the drive's root: every value escaped, the access
// code left out when there is none.
QByteArray receiveBody(const QString &shareCode, const std::optional<QString> &accessCode);

} // namespace AFShareLink
