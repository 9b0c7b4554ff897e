#pragma once

#include "account/windows/AFCountryCodeData.h"
#include "platform/error.h"

#include <QHash>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// The service's calling-code list (GET getMobileConfig on the config host), held for the
// process. Starts with six rows (the common section with CN, HK, MO, TW, then the second section
// heading); a successful fetch replaces the list and the region dictionary whole. Main thread.
class AFCountryCodeManager {
public:
    using FetchCompletion = std::function<void(bool success, const platform::OptionalError &error)>;

    static AFCountryCodeManager &sharedManager();

    void fetchCountryCodesFromServerWithCompletion(FetchCompletion completion);
    // Rebuilds the list and the dictionary from the reply's `data` object.
    void parseCountryCodesFromData(const QVariantMap &data);

    AFCountryRows getAllCountryCodes() const { return m_countryCodesArray; }
    std::optional<AFCountryRow> countryInfoForCode(const QString &region) const;
    QString defaultCountryCode() const { return QStringLiteral("+86"); }
    bool hasCountryCodesDict() const { return m_hasDict; }

    static QString mobileConfigPath();

private:
    AFCountryCodeManager();
    void loadDefaultCountryCodes();

    AFCountryRows m_countryCodesArray;
    QHash<QString, AFCountryRow> m_countryCodesDict;
    bool m_hasDict = false;
};
