// The direct transport's request going out: its head, and its body in pieces while the connection
// has room.
#include "platform/direct_http_reply.h"

#include <QSslSocket>
#include <QTimer>

namespace platform {

namespace {

// Body bytes handed to the connection ahead of what it has sent, read from the body's device in
// pieces of this size into one buffer. Over TLS a short window sends faster: with 1 MiB ahead a
// 1 GiB upload to the stand-in took three times as long as with 256 KiB, and 128 KiB beat 256 KiB.
constexpr qint64 kUploadWindow = 128 * 1024;
constexpr qint64 kUploadPiece = 64 * 1024;
// How long a body announced with "Expect: 100-continue" waits for the server's word.
constexpr int kContinueWaitMs = 1000;

} // namespace

// ---- request ----

void DirectHttpReply::sendRequest() {
    m_phase = Phase::Head;
    m_headParser.reset();
    if (!m_reused) { // a pooled connection has them from its first request
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    }
    m_headUnsent = m_head.size();
    m_bodyQueued = 0;
    m_bodySent = 0;
    m_bodyStopped = false;
    m_bodyHeld = m_expectContinue;
    const int round = ++m_sendRound;
    if (m_bodyLength > 0 && m_body && !m_body->isSequential())
        m_body->seek(m_bodyStart);
    m_socket->write(m_head);
    if (m_bodyHeld) {
        QTimer::singleShot(kContinueWaitMs, this, [this, round] {
            if (round == m_sendRound && m_phase == Phase::Head)
                releaseHeldBody();
        });
    }
    pumpBody();
    // Out now rather than at the event loop's next pass: the answer's wait starts here.
    if (m_socket)
        m_socket->flush();
}

void DirectHttpReply::pumpBody() {
    if (!m_socket || m_phase == Phase::Connecting || m_phase == Phase::Done || m_bodyLength <= 0 || !m_body ||
        m_bodyHeld || m_bodyStopped)
        return;
    while (m_bodyQueued < m_bodyLength && unsentOnConnection() < kUploadWindow) {
        const qint64 want = qMin(kUploadPiece, m_bodyLength - m_bodyQueued);
        if (m_piece.size() < want)
            m_piece.resize(qsizetype(qMin(kUploadPiece, m_bodyLength)));
        const qint64 n = m_body->read(m_piece.data(), want);
        if (n <= 0) {
            if (n == 0 && m_body->isSequential() && m_body->isOpen())
                return; // more comes with the device's readyRead
            m_piece = QByteArray();
            finish(QNetworkReply::ContentReSendError, QStringLiteral("the request body could not be read whole"));
            return;
        }
        m_socket->write(m_piece.constData(), n);
        m_bodyQueued += n;
    }
    if (m_bodyQueued >= m_bodyLength)
        m_piece = QByteArray();
}

void DirectHttpReply::releaseHeldBody() {
    if (!m_bodyHeld)
        return;
    m_bodyHeld = false;
    pumpBody();
    if (m_socket && m_phase != Phase::Done)
        m_socket->flush();
}

qint64 DirectHttpReply::unsentOnConnection() const {
    if (!m_socket)
        return 0;
    // A TLS socket counts only what it has not encrypted yet; what waits encrypted counts too.
    const auto *ssl = m_tls ? static_cast<const QSslSocket *>(m_socket) : nullptr;
    return m_socket->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0);
}

bool DirectHttpReply::bodyUnsent() const {
    return m_bodyLength > 0 && (m_bodyQueued < m_bodyLength || unsentOnConnection() > 0);
}

void DirectHttpReply::onBytesWritten(qint64 written) {
    const qint64 ofHead = qMin(written, m_headUnsent);
    m_headUnsent -= ofHead;
    const qint64 ofBody = written - ofHead;
    if (ofBody > 0 && m_bodyLength > 0) {
        m_bodySent = qMin(m_bodyLength, m_bodySent + ofBody);
        QPointer<DirectHttpReply> self(this);
        emit uploadProgress(m_bodySent, m_bodyLength);
        if (!self)
            return;
    }
    pumpBody();
}

} // namespace platform
