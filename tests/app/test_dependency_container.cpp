/*
 * Checks a registry that hands out shared objects by text name. The first tests fill a local
 * container with two tiny types and follow instances, factories, removal and reset through it. The
 * last two fill the shared container through the launch registration and compare the results with
 * the services' own shared instances. They differ only in one feature flag, which has to be set
 * before the registration runs because the registration acts on it.
 */
#include "account/AFUserServiceImpl.h"
#include "model/AFConstants.h"
#include "launch/AFCoreServices.h"
#include "app/AFDataCenter.h"
#include "app/AFDependencyContainer.h"
#include "app/AFFeatureFlagManager.h"
#include "files/AFFileServiceImpl.h"
#include "net/AFNetworkManager.h"
#include "tests/app/fresh_state.h"
#include "net/AFNetTestSeams.h"

#include <gtest/gtest.h>

namespace {

struct Greeter {
    virtual ~Greeter() = default;
    virtual QString greet() const = 0;
};
struct Hello : Greeter {
    QString greet() const override { return QStringLiteral("hello"); }
};

class DependencyContainerTest : public ::testing::Test {
protected:
    void SetUp() override { tests::startFromFreshInstall(); }
    // The reset is repeated here so that a flag stored by one test, such as dependency injection
    // set to 0, does not carry over into whatever runs next.
    void TearDown() override
    {
        tests::startFromFreshInstall();
        // Let the request client go while the application object still exists.
        AFNetTestSeams::restartSharedInstances();
    }
    AFDependencyContainer container;
};

TEST_F(DependencyContainerTest, NothingRegisteredResolvesToNothing)
{
    EXPECT_FALSE(container.resolveProtocol(QStringLiteral("Greeter")).has_value());
    EXPECT_EQ(container.resolveProtocol<Greeter>(QStringLiteral("Greeter")), nullptr);
    EXPECT_EQ(container.resolveClass<Hello>(QStringLiteral("Hello")), nullptr);
}

TEST_F(DependencyContainerTest, FactoriesAreCalledAtEveryResolve)
{
    int calls = 0;
    // The counter is captured by reference, so each resolve that reaches the factory shows up in
    // calls.
    container.registerProtocolWithFactory(QStringLiteral("Greeter"), [&] {
        ++calls;
        // std::any gives its content back only for the exact stored type. The pointer is therefore
        // converted to shared_ptr<Greeter> before wrapping; a shared_ptr<Hello> would not match a
        // request for Greeter.
        return std::any(std::shared_ptr<Greeter>(std::make_shared<Hello>()));
    });
    const auto first = container.resolveProtocol<Greeter>(QStringLiteral("Greeter"));
    const auto second = container.resolveProtocol<Greeter>(QStringLiteral("Greeter"));
    EXPECT_EQ(calls, 2);
    ASSERT_NE(first, nullptr);
    // Both results are still held here, so different addresses prove that the factory's objects
    // are not cached.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->greet(), QStringLiteral("hello"));

    // An instance registered afterwards wins without calling the factory.
    const auto instance = std::make_shared<Hello>();
    // The factory stays registered beneath the instance, which is why it can come back below once
    // the instance is replaced by null.
    container.registerProtocol<Greeter>(QStringLiteral("Greeter"), instance);
    EXPECT_EQ(container.resolveProtocol<Greeter>(QStringLiteral("Greeter")), instance);
    EXPECT_EQ(calls, 2);

    // Removing the instance brings the factory back; removing the factory leaves nothing.
    container.registerProtocol<Greeter>(QStringLiteral("Greeter"), nullptr);
    EXPECT_NE(container.resolveProtocol<Greeter>(QStringLiteral("Greeter")), nullptr);
    EXPECT_EQ(calls, 3);
    container.registerProtocolWithFactory(QStringLiteral("Greeter"), nullptr);
    EXPECT_EQ(container.resolveProtocol<Greeter>(QStringLiteral("Greeter")), nullptr);
}

TEST_F(DependencyContainerTest, ProtocolsAndClassesAreSeparateTablesAndResetEmptiesBoth)
{
    const auto hello = std::make_shared<Hello>();
    container.registerClass<Hello>(QStringLiteral("Hello"), hello);
    // No conversion is needed here, since this name is later resolved as Hello, the very type
    // being wrapped.
    container.registerClassWithFactory(QStringLiteral("Made"), [] { return std::any(std::make_shared<Hello>()); });
    container.registerProtocol<Greeter>(QStringLiteral("Greeter"), hello);
    EXPECT_EQ(container.resolveClass<Hello>(QStringLiteral("Hello")), hello);
    // Each name is asked for in the table it was not registered in, so a container with one common
    // table would fail here.
    EXPECT_EQ(container.resolveProtocol<Hello>(QStringLiteral("Hello")), nullptr);
    EXPECT_EQ(container.resolveClass<Greeter>(QStringLiteral("Greeter")), nullptr);
    EXPECT_NE(container.resolveClass<Hello>(QStringLiteral("Made")), nullptr);
    // Asking for another type than the one registered gives nothing rather than a bad cast.
    EXPECT_EQ(container.resolveClass<Greeter>(QStringLiteral("Hello")), nullptr);

    container.reset();
    // "Made" has only a factory while the other two have instances, so the loop covers both kinds
    // of registration in both tables.
    for (const char *name : {"Hello", "Made", "Greeter"}) {
        EXPECT_FALSE(container.resolveClass(QString::fromLatin1(name)).has_value()) << name;
        EXPECT_FALSE(container.resolveProtocol(QString::fromLatin1(name)).has_value()) << name;
    }
}

TEST_F(DependencyContainerTest, LaunchRegistrationsWithDependencyInjectionOn)
{
    // No flag is set here: the test relies on dependency injection being on after a fresh install.
    const auto shared = AFDependencyContainer::sharedContainer();
    AFCoreServices::registerCoreServices(*shared);
    EXPECT_EQ(shared->resolveProtocol<AFUserService>(QStringLiteral("AFUserService")),
              std::static_pointer_cast<AFUserService>(AFUserServiceImpl::sharedService()));
    EXPECT_EQ(shared->resolveProtocol<AFFileService>(QStringLiteral("AFFileService")),
              std::static_pointer_cast<AFFileService>(AFFileServiceImpl::sharedService()));
    EXPECT_EQ(shared->resolveClass<AFDataCenter>(QStringLiteral("AFDataCenter")), AFDataCenter::sharedDataCenter());
    EXPECT_EQ(shared->resolveClass<AFNetworkManager>(QStringLiteral("AFNetworkManager")),
              AFNetworkManager::sharedManager());
    EXPECT_EQ(AFDependencyContainer::sharedContainer(), shared);
}

TEST_F(DependencyContainerTest, LaunchRegistrationsWithDependencyInjectionOff)
{
    // Must come before the registration below; 0 is the off state.
    AFFeatureFlagManager::sharedManager()->setFlag(AFFeatureDependencyInjection, 0);
    const auto shared = AFDependencyContainer::sharedContainer();
    AFCoreServices::registerCoreServices(*shared);
    EXPECT_EQ(shared->resolveProtocol<AFUserService>(QStringLiteral("AFUserService")), nullptr);
    EXPECT_EQ(shared->resolveProtocol<AFFileService>(QStringLiteral("AFFileService")), nullptr);
    // The flag holds back the two protocol registrations only. The classes are registered either
    // way, so callers can resolve them with the flag off.
    EXPECT_NE(shared->resolveClass<AFDataCenter>(QStringLiteral("AFDataCenter")), nullptr);
    EXPECT_NE(shared->resolveClass<AFNetworkManager>(QStringLiteral("AFNetworkManager")), nullptr);
}

} // namespace
