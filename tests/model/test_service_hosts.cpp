// Service hosts: each role's names and the order its base address is read in (environment,
// then preferences, then the production default), read again at every call.
#include "model/AFServiceHosts.h"
#include "platform/user_defaults.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using Role = AFServiceHosts::Role;

// Walks each role through its sources from weakest to strongest and back: nothing set, a
// preference, the environment over it, then a blank environment. The steps build on one another,
// as the preference set early on is what the blank variable falls back to.
TEST(ServiceHostsTest, EveryRoleHasNamesOfItsOwnAndReadsEachSourceInOrder)
{
    const struct {
        Role role;
        // Both setting names derive from this one: "passport" gives HALVERN_HOST_PASSPORT and
        // AFServiceHost.passport.
        const char *name;
        const char *productionAddress;
    } cases[] = {
        {Role::Passport, "passport", "https://passportapi.vexo.com"},
        {Role::Upload, "upload", "https://uplb.vexo.com"},
        {Role::ProAPI, "proapi", "https://proapi.vexo.com"},
        {Role::OSS, "oss", "https://oss-cn-shenzhen.aliyuncs.com"},
        {Role::PrivateMessage, "privatemsg", "https://pmsg.vexo.com"},
        {Role::VideoShelf, "videoshelf", "https://v.vexo.com"},
    };
    platform::UserDefaults &defaults = platform::UserDefaults::standardUserDefaults();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString variable = QStringLiteral("HALVERN_HOST_") + name.toUpper();
        const QString key = QStringLiteral("AFServiceHost.") + name;
        EXPECT_EQ(AFServiceHosts::roleName(c.role), name);
        EXPECT_EQ(AFServiceHosts::environmentVariable(c.role), variable);
        EXPECT_EQ(AFServiceHosts::preferenceKey(c.role), key);
        EXPECT_EQ(AFServiceHosts::defaultBaseAddress(c.role), QString::fromLatin1(c.productionAddress));

        // Both sources are cleared first, because a variable inherited from the shell or a stored
        // preference would hide the production address.
        qunsetenv(variable.toLatin1().constData());
        defaults.setString(QString(), key);
        EXPECT_EQ(AFServiceHosts::baseAddress(c.role), QString::fromLatin1(c.productionAddress));

        defaults.setString(QStringLiteral(" http://127.0.0.1:8001/pref// "), key);
        EXPECT_EQ(AFServiceHosts::baseAddress(c.role), QStringLiteral("http://127.0.0.1:8001/pref"));

        // The environment wins over the preferences, and a change to it is seen at the next call.
        qputenv(variable.toLatin1().constData(), "http://127.0.0.1:8002/");
        EXPECT_EQ(AFServiceHosts::baseAddress(c.role), QStringLiteral("http://127.0.0.1:8002"));
        qputenv(variable.toLatin1().constData(), "http://127.0.0.1:8003");
        EXPECT_EQ(AFServiceHosts::baseAddress(c.role), QStringLiteral("http://127.0.0.1:8003"));
        // Only the address in force counts as configured. Port 8002 was valid one step earlier and
        // is refused now, and the path /x plays no part.
        EXPECT_TRUE(AFServiceHosts::isConfiguredServiceOrigin(QUrl(QStringLiteral("http://127.0.0.1:8003/x"))));
        EXPECT_FALSE(AFServiceHosts::isConfiguredServiceOrigin(QUrl(QStringLiteral("http://127.0.0.1:8002/x"))));

        // Blank in the environment falls through to the preferences.
        qputenv(variable.toLatin1().constData(), "  ");
        EXPECT_EQ(AFServiceHosts::baseAddress(c.role), QStringLiteral("http://127.0.0.1:8001/pref"));

        // Environment and preferences outlive this test, so they are emptied again. The checks
        // above are EXPECTs, which carry on after a failure, so this is still reached.
        qunsetenv(variable.toLatin1().constData());
        defaults.setString(QString(), key);
    }

    // Every role's names are its own.
    QSet<QString> variables, keys;
    for (Role role : AFServiceHosts::allRoles()) {
        variables.insert(AFServiceHosts::environmentVariable(role));
        keys.insert(AFServiceHosts::preferenceKey(role));
    }
    // A set drops duplicates, so the sizes match only if no two roles share a name.
    EXPECT_EQ(variables.size(), AFServiceHosts::allRoles().size());
    EXPECT_EQ(keys.size(), AFServiceHosts::allRoles().size());
}

} // namespace
