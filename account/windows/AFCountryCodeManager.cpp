/*
 * Keeps the list of calling codes, starting from a short built-in one and replacing it with the
 * list from the service. A fetch checks the reply in stages, then parses it into display rows and
 * a dictionary by region, and reports to the completion last. A failed fetch leaves the present
 * list in place. The shared instance sits in a slot that can be emptied, and the next access then
 * makes a new one.
 */
#include "account/windows/AFCountryCodeManager.h"
#include "account/windows/AFAccountWindowsShared_p.h"

#include "model/AFErrors.h"
#include "net/AFNetworkManager.h"
#include "model/AFReplyValue.h"
#include "model/AFServiceHosts.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QJsonParseError>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcCountryCode, "halvern.account.countrycode")

namespace {

// The order here is the order in which the common section shows the regions.
const char *const kCommonRegions[] = {"CN", "HK", "MO", "TW", "US", "CA", "KR", "GB", "JP"};

// Builds one display row from a service entry. A code of 86 becomes "+86"; a missing or null code
// gives an empty text, not a lone "+".
AFCountryRow rowFromEntry(const QString &region, const QVariantMap &entry)
{
    const QVariant name = entry.value(QStringLiteral("name"));
    const QVariant code = entry.value(QStringLiteral("code"));
    QString codeText;
    if (code.isValid() && !code.isNull())
        codeText = QLatin1Char('+') + code.toString();
    return {{QStringLiteral("name"), name.isValid() ? name.toString() : QString()},
            {QStringLiteral("code"), codeText},
            {QStringLiteral("ios2"), region},
            {QStringLiteral("isSection"), false}};
}

} // namespace

std::unique_ptr<AFCountryCodeManager> &account_windows_detail::countryCodeManagerSlot()
{
    static std::unique_ptr<AFCountryCodeManager> manager;
    return manager;
}

AFCountryCodeManager &AFCountryCodeManager::sharedManager()
{
    // The picker and its completions live on the main thread only.
    if (!account_windows_detail::countryCodeManagerSlot())
        account_windows_detail::countryCodeManagerSlot().reset(new AFCountryCodeManager);
    return *account_windows_detail::countryCodeManagerSlot();
}

AFCountryCodeManager::AFCountryCodeManager() { loadDefaultCountryCodes(); }

// Fills the array of rows but not the dictionary, so these regions can't be looked up with
// countryInfoForCode until a reply has been parsed.
void AFCountryCodeManager::loadDefaultCountryCodes()
{
    auto region = [](const QString &name, const QString &code, const QString &ios2) {
        AFCountryRow row = AFCountryCodeData::countryRow(name, code);
        row.insert(QStringLiteral("ios2"), ios2);
        return row;
    };
    // The rows have the same layout as parsed ones, with two headings and an "ios2" value per
    // region, so readers can treat both lists alike.
    m_countryCodesArray = {AFCountryCodeData::sectionRow(QStringLiteral("常用国家/地区")),
                           region(QStringLiteral("中国"), QStringLiteral("+86"), QStringLiteral("CN")),
                           region(QStringLiteral("香港(中国)"), QStringLiteral("+852"), QStringLiteral("HK")),
                           region(QStringLiteral("澳门(中国)"), QStringLiteral("+853"), QStringLiteral("MO")),
                           region(QStringLiteral("台湾(中国)"), QStringLiteral("+886"), QStringLiteral("TW")),
                           AFCountryCodeData::sectionRow(QStringLiteral("其他国家/地区"))};
}

QString AFCountryCodeManager::mobileConfigPath() { return QStringLiteral("/api/1.0/web/1.0/config/getMobileConfig"); }

void AFCountryCodeManager::fetchCountryCodesFromServerWithCompletion(FetchCompletion completion)
{
    const QString url = AFServiceHosts::address(AFServiceHosts::Role::Config, mobileConfigPath());
    AFNetworkManager::sharedManager()->sendRequest(
        url, QStringLiteral("GET"), {}, std::nullopt,
        [completion](const std::optional<QByteArray> &body, const platform::OptionalError &error) {
            // Captures the completion by reference, which holds because finish is used only while
            // this callback runs. An empty completion is allowed.
            auto finish = [&completion](bool success, const platform::OptionalError &result) {
                if (completion)
                    completion(success, result);
            };
            if (error) {
                qCWarning(lcCountryCode).noquote() << QStringLiteral("获取国家代码失败: %1").arg(error->localizedDescription);
                finish(false, error);
                return;
            }
            QJsonParseError parseError;
            // A reply without a body is parsed as empty bytes, which is a JSON error, so it ends
            // in the failure branch below.
            const QJsonDocument document = QJsonDocument::fromJson(body.value_or(QByteArray()), &parseError);
            if (parseError.error != QJsonParseError::NoError) {
                qCWarning(lcCountryCode).noquote() << QStringLiteral("解析国家代码JSON失败: %1").arg(parseError.errorString());
                finish(false, platform::Error(platform::kCocoaErrorDomain, platform::kPropertyListReadCorruptError, parseError.errorString()));
                return;
            }
            // Only an object reply whose state reads as the integer 1 (1, true, "1") and whose
            // `data` is an object is a list; anything else is reported as malformed.
            const QJsonObject reply = document.object();
            const QJsonValue state = reply.value(QStringLiteral("state"));
            const QJsonValue data = reply.value(QStringLiteral("data"));
            if (!document.isObject() || AFReplyValue::integerValue(state) != 1 || !data.isObject()) {
                finish(false, platform::Error(AFCountryCodeManagerErrorDomain, AFCountryCodeManagerErrorBadReply, QStringLiteral("服务器返回数据格式错误")));
                return;
            }
            // Goes through sharedManager() instead of a captured this, so a manager destroyed
            // during the request isn't touched. The list is replaced before the completion runs,
            // which can therefore read the new rows.
            AFCountryCodeManager::sharedManager().parseCountryCodesFromData(data.toObject().toVariantMap());
            finish(true, std::nullopt);
        });
}

// Builds the rows and the dictionary in local variables and assigns them at the end, replacing the
// old ones instead of merging. Both headings are added whatever the data holds, so an empty object
// gives two rows.
void AFCountryCodeManager::parseCountryCodesFromData(const QVariantMap &data)
{
    AFCountryRows rows;
    QHash<QString, AFCountryRow> dictionary;
    rows << AFCountryCodeData::sectionRow(QStringLiteral("常用国家/地区"));
    QSet<QString> common;
    for (const char *region : kCommonRegions) {
        const QString key = QString::fromLatin1(region);
        // Noted even when the service has no entry for the region. The second loop skips these
        // keys, so a region such as "CN" isn't listed in both sections.
        common.insert(key);
        const auto it = data.constFind(key);
        // A common region that is missing or isn't an object is left out; the others keep their
        // order.
        if (it == data.constEnd() || it->typeId() != QMetaType::QVariantMap)
            continue;
        const AFCountryRow row = rowFromEntry(key, it->toMap());
        rows << row;
        dictionary.insert(key, row);
    }
    rows << AFCountryCodeData::sectionRow(QStringLiteral("其他国家/地区"));
    AFCountryRows others;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (common.contains(it.key()) || it->typeId() != QMetaType::QVariantMap)
            continue; // entries that are not objects are skipped
        const AFCountryRow row = rowFromEntry(it.key(), it->toMap());
        others << row;
        dictionary.insert(it.key(), row);
    }
    QCollator collator;
    // Sorts by name under the collator's locale rules, not by code point. QVariantMap iterates in
    // key order and the sort is stable, so rows with equal names stay ordered by region code.
    std::stable_sort(others.begin(), others.end(), [&collator](const AFCountryRow &a, const AFCountryRow &b) {
        return collator.compare(AFCountryCodeData::name(a), AFCountryCodeData::name(b)) < 0;
    });
    rows << others;
    m_countryCodesArray = rows;
    m_countryCodesDict = dictionary;
    m_hasDict = true;
}

// Takes the region key, such as "CN", not a calling code such as "+86". The key must match
// exactly, including case, and the caller gets a copy of the row that stays valid when the list is
// replaced.
std::optional<AFCountryRow> AFCountryCodeManager::countryInfoForCode(const QString &region) const
{
    const auto it = m_countryCodesDict.constFind(region);
    if (it == m_countryCodesDict.constEnd())
        return std::nullopt;
    return *it;
}
