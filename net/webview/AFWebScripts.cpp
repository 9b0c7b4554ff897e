/*
 * Manages a page's user scripts and evaluates code in its main frame. Added scripts go into the
 * page's own collection, while evaluate wraps the source so that a value and a thrown error come
 * back in one record, which the callback unpacks into a Result.
 */
#include "net/webview/AFWebScripts.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QPointer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace AFWebScripts {

namespace {
// The key that tells the wrapper's own record from anything else the engine may hand back.
const QString kMarker = QStringLiteral("__halvernEvaluation");
}

void addUserScript(QWebEnginePage *page, const UserScript &script)
{
    if (!page)
        return;
    QWebEngineScript userScript;
    userScript.setName(script.name);
    userScript.setSourceCode(script.source);
    userScript.setInjectionPoint(script.injection == Injection::DocumentCreation ? QWebEngineScript::DocumentCreation
                                                                                 : QWebEngineScript::DocumentReady);
    userScript.setRunsOnSubFrames(script.frames == Frames::AllFrames);
    // The main world shares its globals with the page's own scripts, so each side sees what the
    // other defines.
    userScript.setWorldId(QWebEngineScript::MainWorld);
    page->scripts().insert(userScript);
}

void removeAllUserScripts(QWebEnginePage *page)
{
    if (page)
        page->scripts().clear();
}

qsizetype userScriptCount(const QWebEnginePage *page)
{
    // scripts() is not a const method, hence the cast; only the count is read.
    return page ? const_cast<QWebEnginePage *>(page)->scripts().count() : 0;
}

// The result arrives later through `done`. With a null page nothing runs and `done` is not called.
void evaluate(QWebEnginePage *page, const QString &script, std::function<void(const Result &)> done)
{
    if (!page)
        return;
    // JSON does the escaping of quotes and line breaks: the source 1+1 becomes ["1+1"], and
    // element 0 gives the text back. The two-argument arg() below fills both places in one pass,
    // so a "%1" inside the script stays as it is.
    const QString quoted = QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{script}).toJson(QJsonDocument::Compact));
    // (0, eval)(...) evaluates in the page's global scope; the list holds the quoted source.
    const QString wrapped = QStringLiteral("(function () { try { return { %1: true, ok: true, value: (0, eval)(%2[0]) }; }"
                                           " catch (e) { return { %1: true, ok: false, error: String(e) }; } })();")
                                .arg(kMarker, quoted);
    QPointer<QWebEnginePage> guard(page);
    page->runJavaScript(wrapped, [done = std::move(done)](const QVariant &raw) {
        if (!done)
            return;
        const QVariantMap record = raw.toMap();
        Result result;
        // A reply that is not a map converts to an empty one, so it lands here too and is reported
        // as a failure.
        if (!record.value(kMarker).toBool()) {
            result.error = QStringLiteral("no result");
        } else {
            result.ok = record.value(QStringLiteral("ok")).toBool();
            result.value = record.value(QStringLiteral("value"));
            result.error = record.value(QStringLiteral("error")).toString();
        }
        done(result);
    });
}

} // namespace AFWebScripts
