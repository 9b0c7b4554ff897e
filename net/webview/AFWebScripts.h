#pragma once

#include "net/webview/AFWebTypes.h"

#include <functional>

class QWebEnginePage;

// User scripts and script evaluation on a web page.
namespace AFWebScripts {

// Adds a script that runs in every later document of the page.
void addUserScript(QWebEnginePage *page, const UserScript &script);
// Removes every user script of the page.
void removeAllUserScripts(QWebEnginePage *page);
qsizetype userScriptCount(const QWebEnginePage *page);

// Runs `script` (statements; the last expression's value is the result) in the main frame and
// tells whether it threw: the script runs inside a try/catch that returns a marked record, since
// the engine reports a thrown error as an empty value.
void evaluate(QWebEnginePage *page, const QString &script, std::function<void(const Result &)> done = {});

} // namespace AFWebScripts
