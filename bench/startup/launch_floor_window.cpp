// The floor under the login window's start: the minimal window with the same two lines of Chinese
// text, made to wait for what the application's launch must do before any window shows. The
// launch asks the version service whether a forced upgrade is due and shows no window before the
// answer (or the request's failure), and that request and the launch around it need the network,
// SVG, keychain and property-list libraries loaded before `main` (the crypto library the
// application opens later, when a transfer first needs it). This program links the same libraries
// (one call into each keeps the linker from dropping them), sends the same kind of GET to the
// version host (HALVERN_HOST_VERSION, the stand-in's), and shows the text window when the answer
// has come.
//
//   startup_launch_floor_window [--without-request]
//
// With --without-request the window shows at once: the libraries alone.
#include "text_window.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSvgRenderer>

#include <plist/plist.h>
#include <qt6keychain/keychain.h>

#include <cstring>

namespace {

// The version request's token, as the launch's check makes it: a SHA-1 of a salted text.
QByteArray token()
{
    const QByteArray text = QByteArrayLiteral("mac-floor-") + QByteArray::number(QDateTime::currentSecsSinceEpoch());
    return QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool withRequest = !(argc > 1 && std::strcmp(argv[1], "--without-request") == 0);

    // One call into each library the launch loads, so that all of them are loaded here too.
    plist_t preferences = plist_new_dict();
    plist_free(preferences);
    QSvgRenderer icon;
    QKeychain::ReadPasswordJob keychain(QStringLiteral("floor"));
    keychain.setAutoDelete(false);

    QWidget window;
    if (!withRequest) {
        showTextWindow(window);
        return app.exec();
    }
    QNetworkAccessManager network;
    const QString host = qEnvironmentVariable("HALVERN_HOST_VERSION", QStringLiteral("http://127.0.0.1:9"));
    QNetworkRequest request(QUrl(host + QStringLiteral("/1/mac/1.0.0/api/getVer?ac=get&app_os=mac&token=")
                                 + QString::fromLatin1(token())));
    QNetworkReply *reply = network.get(request);
    // Answered or failed, the window shows: as the launch does when no upgrade is forced.
    QObject::connect(reply, &QNetworkReply::finished, &window, [reply, &window] {
        reply->deleteLater();
        showTextWindow(window);
    });
    return app.exec();
}
