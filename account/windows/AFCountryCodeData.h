#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// A row of the calling-code lists: "name" (country, region or section heading), "code" ("+86";
// empty for a heading), "isSection" (bool) and, in rows built from the service's list, "ios2"
// (the two-letter region code).
using AFCountryRow = QVariantMap;
using AFCountryRows = QList<AFCountryRow>;

namespace AFCountryCodeData {

AFCountryRow sectionRow(const QString &name);
AFCountryRow countryRow(const QString &name, const QString &code);
bool isSection(const AFCountryRow &row);
QString name(const AFCountryRow &row);
QString code(const AFCountryRow &row);

// The picker's built-in list: 151 rows, the common section and the alphabetical one.
AFCountryRows builtInRows();

} // namespace AFCountryCodeData
