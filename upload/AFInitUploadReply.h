#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the init-upload reply says, read leniently (integers as numbers or text, missing ones 0),
// and the upload parameters made from it. Free of any request: the reply is outside input, and
// this is the part a fuzzer drives.
struct AFInitUploadReply {
    enum class Outcome {
        Accepted,    // statuscode 0: the caller tells instant upload (status 2) from content needed
        SecondCheck, // statuscode 701 with a range to prove (first request only)
        Refused,     // any other statuscode
    };

    qint64 statusCode = 0;
    qint64 status = 0;
    QString statusMessage;
    QString signKey;
    QString signCheck;

    static AFInitUploadReply read(const QJsonObject &reply);
    // A body that is a JSON object, read; nothing otherwise.
    static std::optional<AFInitUploadReply> parse(const QByteArray &body);

    // `secondCheck`: the reply answers the request of a second check, which gets no third.
    Outcome outcome(bool secondCheck) const;
    // The statuscode as an error code (clamped into int).
    int errorCode() const;
    QString refusalMessage(bool secondCheck) const;

    // The parameters the single-file operation uploads with: for an instant upload exactly
    // quickUpload, pickcode and status 2; otherwise the `oss` object (when it is one) with the
    // top-level bucket, object, callback, callback_var and credentials laid over it, or, without
    // it, bucket ("fhnimg" when absent), object (sha1 + "/" + name when absent), callback and
    // callback_var.
    static QVariantMap uploadParameters(const QVariantMap &reply, const QString &sha1, const QString &fileName);
};
