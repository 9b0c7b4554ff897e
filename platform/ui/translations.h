#pragma once

#include <QLocale>

// Qt's own texts (standard buttons and dialogs, "OK", "Cancel", network error strings) in the
// interface's language, from the translations that Debian ships for Qt 6 (qt6-translations-l10n).

namespace platform::ui {

// The interface's language: Simplified Chinese.
QLocale interfaceLocale();

// Installs, once per process, Qt's translations ("qtbase") for `locale` from Qt's translations
// folder. True when they are installed (now or before); false when the files are missing.
bool installQtTranslations(const QLocale &locale = interfaceLocale());

} // namespace platform::ui
