#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Where the service lives. Every host role is one base address (scheme, host, port and an
// optional path prefix); a request path is appended to it. The service's domain names the
// cookie domain and the hosts whose plain-http addresses are upgraded to https.
//
// Each value is read, in this order, from the environment (HALVERN_HOST_<ROLE>,
// HALVERN_SERVICE_DOMAIN), from the preferences ("AFServiceHost.<role>", "AFServiceDomain") and
// from the production default. Values are read at every call, so tests and local runs can point
// the roles at stand-in servers on 127.0.0.1 before or after the client starts.
class AFServiceHosts {
public:
    enum class Role {
        Passport,  // login, SMS code, sign blob, logout, user information
        QRCode,    // QR-code token, image, status
        WebAPI,    // listing, labels, shares, upload history, ...
        ProAPI,    // login information, search, download and play addresses, ...
        Upload,    // init upload, upload information (never EC-encoded)
        Offline,   // cloud-download task host (gets a copy of the login cookies)
        Lixian,    // offline-download API host (never EC-encoded)
        Site,      // the site root (Origin and Referer of the cloud-download web interface)
        CDNRes,    // the static-resource host: Origin and Referer of the share requests only
        Thumb,     // signed thumbnails
        Version,   // version check
        Config,    // country-code configuration
        Feedback,  // feedback submission and history
        Listing,   // fallback listing host
        Download,  // file download addresses
        OSS,       // the storage provider's object store
        Album,       // the photo-album web pages hosted in the main window
        Credentials, // the credentials-vault web pages hosted in the main window
        VIP,         // the VIP web pages (the life page and the purchase page)
        My,          // the account host's token checks ("/proapi/3.0/index.php")
        Secret,      // the secret space (hidden files)
        Note,        // diary entries
        Life,        // the notes API
        Contacts,    // the contact book, contact export and import, folder-backup records
        Community,   // the community posts (topics, likes, stars, replies, follows)
        Message,     // the chat web page
        PrivateMessage, // the private-message contact list
        Activities,  // the community activities' information
        VideoShelf,  // the video-shelf web page ("/storage/videoshelf", over https)
    };

    static QList<Role> allRoles();
    // "passport", "qrcode", ... (the suffix of the environment variable in upper case).
    static QString roleName(Role role);
    static QString environmentVariable(Role role);  // "HALVERN_HOST_PASSPORT"
    static QString preferenceKey(Role role);        // "AFServiceHost.passport"
    static QString defaultBaseAddress(Role role);

    // The role's base address without a trailing "/".
    static QString baseAddress(Role role);
    // The base address with `pathAndQuery` appended ("/app/1.0/..." or "app/1.0/...?x=1").
    static QString address(Role role, const QString &pathAndQuery);
    static QUrl url(Role role, const QString &pathAndQuery);
    // The host name of the role's base address ("passport.vexo.com", "127.0.0.1").
    static QString hostName(Role role);

    static QString serviceDomain();
    static QString defaultServiceDomain();

    // True when `host` is the service's domain or one of its sub-domains (case-insensitive,
    // label-wise: "evilvexo.com" and "vexo.com.evil.net" are not).
    static bool isServiceDomainHost(const QString &host);
    // True when the address's scheme, host and port are those of a configured role.
    static bool isConfiguredServiceOrigin(const QUrl &url);
    // Whether the login cookie may go to this address: over https to the service's domain, a
    // sub-domain of it or a configured role's host; over any scheme to an origin that the
    // configuration itself names (a stand-in on 127.0.0.1).
    static bool acceptsLoginCookie(const QUrl &url);
    // True when the address lies under the role's base address (same host and port, and the
    // base's path prefix, when it has one, starts the address's path).
    static bool belongsToRole(const QUrl &url, Role role);
};
