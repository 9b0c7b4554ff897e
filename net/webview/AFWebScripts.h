#pragma once

#include <QString>
#include <QVariant>

#include <functional>

class QWebEnginePage;

// User scripts and script evaluation on a web page.
namespace AFWebScripts {

enum class Injection { DocumentCreation, DocumentReady };
enum class Frames { MainFrameOnly, AllFrames };

struct UserScript {
    QString name;
    QString source;
    Injection injection = Injection::DocumentReady;
    Frames frames = Frames::MainFrameOnly;
};

// Adds a script that runs in every later document of the page.
void addUserScript(QWebEnginePage *page, const UserScript &script);
// Removes every user script of the page.
void removeAllUserScripts(QWebEnginePage *page);
qsizetype userScriptCount(const QWebEnginePage *page);

// The outcome of an evaluation: its value, or the error the script raised.
struct Result {
    bool ok = false;
    QVariant value;
    QString error;
};

// Runs `script` (statements; the last expression's value is the result) in the main frame and
// tells whether it threw: the script runs inside a try/catch that returns a marked record, since
// the engine reports a thrown error as an empty value.
void evaluate(QWebEnginePage *page, const QString &script, std::function<void(const Result &)> done = {});

} // namespace AFWebScripts
