// Error domains: the strings that callers and stored state compare against, one constant each.
// (The codes are pinned by the tests of the code that gives them.)
#include "model/AFErrors.h"
#include "platform/error.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Walks one table that pairs each listed error domain constant with its spelled-out text, checking
// every row for an exact match and for a value no earlier row had; a constant left out of the
// table goes unchecked.
TEST(ErrorConstantsTest, EveryDomainIsNamedOnceWithItsExactString)
{
    const struct {
        const QString &domain;
        // Written out as a literal rather than taken from the constant, so changing a constant's
        // value fails here.
        const char *text;
    } domains[] = {
        {AFErrorDomain, "com.halvern.error"},
        {AFNetworkManagerDomain, "AFNetworkManager"},
        {AFNetworkManagerErrorDomain, "AFNetworkManagerError"},
        {AFSHAUtilityErrorDomain, "AFSHAUtilityError"},
        {AFAuthErrorDomain, "AuthError"},
        {AFLoginErrorDomain, "LoginError"},
        {AFSMSErrorDomain, "SMSError"},
        {AFQRCodeErrorDomain, "QRCodeError"},
        {AFAuthenticationErrorDomain, "AFAuthenticationError"},
        {AFAuthUserInfoErrorDomain, "AFAuthError"},
        {AFNetworkErrorDomain, "NetworkError"},
        {AFImageErrorDomain, "ImageError"},
        {AFECVexoErrorDomain, "ECVexoError"},
        {AFCountryCodeManagerErrorDomain, "AFCountryCodeManager"},
        {AFVexoAPIErrorDomain, "AFVexoAPIError"},
        {AFFileOperationErrorDomain, "AFFileOperationError"},
        {AFFileOperationDomain, "AFFileOperation"},
        {AFFileStateManagerErrorDomain, "AFFileStateManager"},
        {AFUpgradeManagerErrorDomain, "AFUpgradeManager"},
        {AFWindowRestorationErrorDomain, "com.vexo.Halvern-MacOS"},
        {platform::kCocoaErrorDomain, "NSCocoaErrorDomain"},
        {platform::kURLErrorDomain, "NSURLErrorDomain"},
    };
    QSet<QString> seen;
    for (const auto &d : domains) {
        // Rows share the same expectation lines, so the trace tells which one failed; it lasts for
        // one pass of the loop.
        SCOPED_TRACE(d.text);
        EXPECT_EQ(d.domain, QString::fromLatin1(d.text));
        // Must run before the insert, or each row would find itself. Whole strings are compared:
        // "AuthError" and "AFAuthError" count as two.
        EXPECT_FALSE(seen.contains(d.domain)) << "two constants name one domain";
        seen.insert(d.domain);
    }
}

} // namespace
