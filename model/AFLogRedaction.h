#pragma once

#include <QString>
#include <QVariant>

// Text of a value for the log with secrets masked: the values of keys that name cookies, session
// identifiers, tokens, passwords, signatures or keys become "<redacted:N>" (N is the length of
// the value's text), and mobile numbers show only their ends, at any depth of maps and lists.
// Names and lengths stay visible.
QString AFRedactedDescription(const QVariant &value);

// True when a dictionary key names a secret by the rule above (share access codes too:
// "receive_code", "sys_receive_code", "custom_receive_code"). "uid" in any case is one too: the
// QR-code token's uid is exchanged for the login cookie.
bool AFIsSecretKey(const QString &key);

// True for keys that hold a mobile number ("mobile", "phone", "mobile_phone", ...): their values
// are logged as AFMaskedMobile.
bool AFIsMobileKey(const QString &key);

// A mobile number with all but its first three and last four characters replaced by "*"
// ("138****0000"); numbers shorter than eight characters become "<redacted:N>".
QString AFMaskedMobile(const QString &mobile);

// "<redacted:N>" for a secret text.
QString AFRedactedText(const QString &secret);

// Free text for a log file with secrets masked: the value after a secret name followed by "=" or
// ":" ("token=abc", "password: x", "\"sign\":\"...\"", a query "…&k_ec=…"), every value of a
// "Cookie:", "Set-Cookie:" or "Authorization:" field up to the end of its line, and verification
// and access codes ("sms_code=123456"). Names and lengths stay visible; text already masked is
// left as it is.
QString AFRedactedLogText(const QString &text);
