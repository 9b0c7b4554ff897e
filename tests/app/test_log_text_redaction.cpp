/*
 * Checks AFRedactedLogText against a table of log lines, comparing the whole returned string so
 * that a change to unmasked text fails as well as a missed secret. A masked value becomes a marker
 * holding its character count, while the name, the separator and the text that follows stay.
 * Several rows expect the input back unchanged, which pins down where masking must not happen.
 */
#include "model/AFLogRedaction.h"
#include "tests/support/qstring_printer.h"

#include <gtest/gtest.h>

namespace {

TEST(LogTextRedactionTest, MasksSecretValuesAndKeepsNamesAndLengths)
{
    struct Row {
        const char *name;
        QString text;
        QString expected;
    };
    // The number in each marker is the length of the replaced text: 14 for "UID=1; foo=bar", 12
    // for "Bearer a.b.c". In the JSON row the raw literal keeps its backslash, so the password
    // counts as 4 characters, and its escaped quote must not end the value.
    const QList<Row> rows = {
        {"plain text", QStringLiteral("Upload started: T (a.txt - 99 bytes)"),
         QStringLiteral("Upload started: T (a.txt - 99 bytes)")},
        {"query values", QStringLiteral("GET http://h/p?cid=7&token=abc&k_ec=QQ==#top"),
         QStringLiteral("GET http://h/p?cid=7&token=<redacted:3>&k_ec=<redacted:4>#top")},
        {"cookie header to the end of the line", QStringLiteral("Cookie: UID=1; foo=bar\nnext"),
         QStringLiteral("Cookie: <redacted:14>\nnext")},
        {"cookie pairs by name", QStringLiteral("sent UID=123_abc; SEID=xyz; theme=dark"),
         QStringLiteral("sent UID=<redacted:7>; SEID=<redacted:3>; theme=dark")},
        {"quoted JSON", QStringLiteral(R"({"user":"bob","password":"p\"w","signature":"00ff"})"),
         QStringLiteral(R"({"user":"bob","password":"<redacted:4>","signature":"<redacted:4>"})")},
        {"colon and blanks", QStringLiteral("password: hunter2 retry"), QStringLiteral("password: <redacted:7> retry")},
        {"codes", QStringLiteral("sms_code=123456 verifyCode=9 code=1002"),
         QStringLiteral("sms_code=<redacted:6> verifyCode=<redacted:1> code=1002")},
        {"authorization", QStringLiteral("Authorization: Bearer a.b.c"), QStringLiteral("Authorization: <redacted:12>")},
        {"already masked", QStringLiteral("token=<redacted:8>"), QStringLiteral("token=<redacted:8>")},
        {"empty value", QStringLiteral("token=&x=1"), QStringLiteral("token=&x=1")},
        {"error codes stay", QStringLiteral("Error: bad (Code: 401, Domain: AuthError)"),
         QStringLiteral("Error: bad (Code: 401, Domain: AuthError)")},
        {"unterminated quote", QStringLiteral(R"("token":"abc)"), QStringLiteral(R"("token":"<redacted:3>)")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AFRedactedLogText(row.text), row.expected);
    }
}

} // namespace
