/*
 * Keeps services under string names and hands them back as std::any. Registering writes to one of
 * four tables, since instances and factories are held apart for protocol names and for class
 * names, and one mutex guards them all. Both resolve calls share a static lookup that takes a
 * stored instance first and calls a factory only when there is none.
 */
#include "app/AFDependencyContainer.h"
#include "app/AFAppSharedInstances_p.h"

#include "model/AFSharedInstance.h"

AFSharedInstance<AFDependencyContainer> &app_detail::dependencyContainerHolder()
{
    // The holder is allocated once and never deleted, so code that runs during static destruction
    // can still reach it.
    static auto *holder = new AFSharedInstance<AFDependencyContainer>();
    return *holder;
}
std::shared_ptr<AFDependencyContainer> AFDependencyContainer::sharedContainer()
{
    return app_detail::dependencyContainerHolder().get([] { return std::make_shared<AFDependencyContainer>(); });
}

void AFDependencyContainer::registerProtocol(const QString &protocolName, std::any implementation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the instance table changes here. A factory under the same name stays registered and is
    // used again once the instance is removed.
    if (implementation.has_value())
        m_protocolRegistrations.insert(protocolName, std::move(implementation));
    else
        m_protocolRegistrations.remove(protocolName);
}

void AFDependencyContainer::registerProtocolWithFactory(const QString &protocolName, Factory factory)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (factory)
        m_protocolFactories.insert(protocolName, std::move(factory));
    else
        m_protocolFactories.remove(protocolName);
}

void AFDependencyContainer::registerClass(const QString &className, std::any instance)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (instance.has_value())
        m_classRegistrations.insert(className, std::move(instance));
    else
        m_classRegistrations.remove(className);
}

void AFDependencyContainer::registerClassWithFactory(const QString &className, Factory factory)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (factory)
        m_classFactories.insert(className, std::move(factory));
    else
        m_classFactories.remove(className);
}

std::any AFDependencyContainer::resolve(const QHash<QString, std::any> &instances,
                                        const QHash<QString, Factory> &factories, const QString &name,
                                        std::mutex &mutex)
{
    Factory factory;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto instance = instances.constFind(name);
        if (instance != instances.constEnd())
            return *instance;
        // The factory is copied out under the lock, so a concurrent reset() or replacement cannot
        // destroy it while it runs. An unknown name yields an empty function and so an empty
        // std::any.
        factory = factories.value(name);
    }
    // The factory runs without the lock, so it may resolve other services itself.
    return factory ? factory() : std::any();
}

std::any AFDependencyContainer::resolveProtocol(const QString &protocolName) const
{
    return resolve(m_protocolRegistrations, m_protocolFactories, protocolName, m_mutex);
}

std::any AFDependencyContainer::resolveClass(const QString &className) const
{
    return resolve(m_classRegistrations, m_classFactories, className, m_mutex);
}

void AFDependencyContainer::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_protocolRegistrations.clear();
    m_classRegistrations.clear();
    m_protocolFactories.clear();
    m_classFactories.clear();
}
