#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

class AFTransferConfiguration;

// Collects an environment, a few settings and feature switches through chained calls and applies
// them in one step to the shared transfer configuration (build). Every collecting call returns the
// builder itself. build() does not validate; building twice applies the same state twice.
class AFConfigurationBuilder {
public:
    static std::shared_ptr<AFConfigurationBuilder> builder();

    AFConfigurationBuilder &withEnvironment(qint64 environment);
    AFConfigurationBuilder &addSource(qint64 source);
    AFConfigurationBuilder &withBaseURL(const QString &address);
    AFConfigurationBuilder &withTimeout(double seconds);
    AFConfigurationBuilder &withMaxConcurrent(qint64 count);
    // A name is in at most one of the two sets: the later call decides.
    AFConfigurationBuilder &enableFeature(const QString &name);
    AFConfigurationBuilder &disableFeature(const QString &name);

    // Switches the shared store to the environment, sets the settings as overrides in one step,
    // then true for each enabled feature and false for each disabled one; returns the store.
    std::shared_ptr<AFTransferConfiguration> build() const;

    qint64 environment() const { return m_environment; }
    void setEnvironment(qint64 environment) { m_environment = environment; }
    QSet<qint64> sources() const { return m_sources; }
    void setSources(const QSet<qint64> &sources) { m_sources = sources; }
    QVariantMap settings() const { return m_settings; }
    void setSettings(const QVariantMap &settings) { m_settings = settings; }
    QSet<QString> enabledFeatures() const { return m_enabledFeatures; }
    void setEnabledFeatures(const QSet<QString> &features) { m_enabledFeatures = features; }
    QSet<QString> disabledFeatures() const { return m_disabledFeatures; }
    void setDisabledFeatures(const QSet<QString> &features) { m_disabledFeatures = features; }

private:
    qint64 m_environment = 0;
    QSet<qint64> m_sources; // collected, not used by build
    QVariantMap m_settings;
    QSet<QString> m_enabledFeatures;
    QSet<QString> m_disabledFeatures;
};
