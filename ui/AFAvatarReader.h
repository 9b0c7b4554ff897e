#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class URLSession;
}

// Reads a user's avatar picture from the address the user record holds. Only http and https
// addresses are read; the request carries no cookies and no headers of the service (the address
// belongs to a picture host, not to the service), has a time-out and a size ceiling, and the
// picture is decoded off the main thread. The completion runs once, on the main queue, with the
// picture or, on any failure (scheme, transport, time-out, status, not a picture), a null image.
class AFAvatarReader {
public:
    struct Options {
        double timeoutSeconds = 15;               // idle and total limit of one read
        qint64 maximumBytes = 8LL * 1024 * 1024;  // larger replies are refused
        QList<QByteArray> trustedCertificates;    // PEM authorities trusted besides the system's
    };
    using Completion = std::function<void(const QImage &image)>;

    AFAvatarReader();
    explicit AFAvatarReader(Options options);
    ~AFAvatarReader(); // cancels reads still running; their completions then get a null image
    AFAvatarReader(const AFAvatarReader &) = delete;
    AFAvatarReader &operator=(const AFAvatarReader &) = delete;

    void read(const QString &address, Completion completion);

    // Whether an address is one this reader reads at all.
    static bool isReadableAddress(const QString &address);

private:
    Options m_options;
    std::shared_ptr<platform::URLSession> m_session;
};
