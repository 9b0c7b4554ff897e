/*
 * Gathers transfer settings in the builder's own members and writes them to the shared
 * AFTransferConfiguration when build() runs. Until then the chained calls leave the shared store
 * untouched. build() clears nothing, so the same builder can be changed and applied again.
 */
#include "transfer/AFConfigurationBuilder.h"

#include "transfer/AFTransferConfiguration.h"

std::shared_ptr<AFConfigurationBuilder> AFConfigurationBuilder::builder()
{
    return std::make_shared<AFConfigurationBuilder>();
}

AFConfigurationBuilder &AFConfigurationBuilder::withEnvironment(qint64 environment)
{
    m_environment = environment;
    return *this;
}

AFConfigurationBuilder &AFConfigurationBuilder::addSource(qint64 source)
{
    m_sources.insert(source);
    return *this;
}

AFConfigurationBuilder &AFConfigurationBuilder::withBaseURL(const QString &address)
{
    // A setting not asked for has no key in the map, so build() does not pass it on; a repeated
    // call replaces the earlier value.
    m_settings.insert(QStringLiteral("BaseURL"), address);
    return *this;
}

AFConfigurationBuilder &AFConfigurationBuilder::withTimeout(double seconds)
{
    m_settings.insert(QStringLiteral("RequestTimeout"), seconds);
    return *this;
}

AFConfigurationBuilder &AFConfigurationBuilder::withMaxConcurrent(qint64 count)
{
    m_settings.insert(QStringLiteral("MaxConcurrentTasks"), count);
    return *this;
}

AFConfigurationBuilder &AFConfigurationBuilder::enableFeature(const QString &name)
{
    m_enabledFeatures.insert(name);
    m_disabledFeatures.remove(name);
    return *this;
}

AFConfigurationBuilder &AFConfigurationBuilder::disableFeature(const QString &name)
{
    m_disabledFeatures.insert(name);
    m_enabledFeatures.remove(name);
    return *this;
}

std::shared_ptr<AFTransferConfiguration> AFConfigurationBuilder::build() const
{
    auto configuration = AFTransferConfiguration::sharedConfiguration();
    // Without withEnvironment() this switches to environment 0.
    configuration->switchToEnvironment(m_environment);
    configuration->setValuesWithDictionary(m_settings);
    for (const QString &name : m_enabledFeatures)
        configuration->setValue(true, name);
    // Runs after the enabled loop, so false is written last for a name that setEnabledFeatures()
    // and setDisabledFeatures() put in both sets.
    for (const QString &name : m_disabledFeatures)
        configuration->setValue(false, name);
    return configuration;
}
