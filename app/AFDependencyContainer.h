#pragma once

#include <QHash>
#include <QString>

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

// Resolves services by protocol or class name. A resolved value is a std::any holding the
// std::shared_ptr of the type it was registered as (see AFDependencyContainer).
class AFDependencyResolver {
public:
    virtual ~AFDependencyResolver() = default;
    virtual std::any resolveProtocol(const QString &protocolName) const = 0;
    virtual std::any resolveClass(const QString &className) const = 0;
};

// A small registry mapping a protocol or class name to an instance or to a factory. An instance
// wins over a factory under the same name; a factory is called again at every resolve.
//
// Register a service as the type its users resolve it as, and resolve with the same type:
//     container.registerProtocol<AFUserService>("AFUserService", AFUserServiceImpl::sharedService());
//     auto users = container.resolveProtocol<AFUserService>("AFUserService");
// Thread-safe (a lock guards the tables; factories run outside it).
class AFDependencyContainer : public AFDependencyResolver {
public:
    using Factory = std::function<std::any()>;

    static std::shared_ptr<AFDependencyContainer> sharedContainer();

    // An empty value (or null factory) removes the entry.
    void registerProtocol(const QString &protocolName, std::any implementation);
    void registerProtocolWithFactory(const QString &protocolName, Factory factory);
    void registerClass(const QString &className, std::any instance);
    void registerClassWithFactory(const QString &className, Factory factory);

    std::any resolveProtocol(const QString &protocolName) const override;
    std::any resolveClass(const QString &className) const override;

    void reset();

    // ---- Typed forms: T is the type the service is stored and resolved as ----
    template <class T>
    void registerProtocol(const QString &protocolName, std::type_identity_t<std::shared_ptr<T>> implementation)
    {
        registerProtocol(protocolName, implementation ? std::any(implementation) : std::any());
    }
    template <class T>
    void registerClass(const QString &className, std::type_identity_t<std::shared_ptr<T>> instance)
    {
        registerClass(className, instance ? std::any(instance) : std::any());
    }
    template <class T>
    std::shared_ptr<T> resolveProtocol(const QString &protocolName) const
    {
        return cast<T>(resolveProtocol(protocolName));
    }
    template <class T>
    std::shared_ptr<T> resolveClass(const QString &className) const
    {
        return cast<T>(resolveClass(className));
    }

private:
    template <class T>
    static std::shared_ptr<T> cast(const std::any &value)
    {
        if (const auto *pointer = std::any_cast<std::shared_ptr<T>>(&value))
            return *pointer;
        return nullptr;
    }
    static std::any resolve(const QHash<QString, std::any> &instances, const QHash<QString, Factory> &factories,
                            const QString &name, std::mutex &mutex);

    mutable std::mutex m_mutex;
    QHash<QString, std::any> m_protocolRegistrations;
    QHash<QString, std::any> m_classRegistrations;
    QHash<QString, Factory> m_protocolFactories;
    QHash<QString, Factory> m_classFactories;
};
