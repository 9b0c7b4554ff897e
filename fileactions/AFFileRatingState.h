#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// What the rating window shows and sends, without its widgets.
//
//   choosing (Confirm only with a score above 0) → submitting (Confirm off, "提交中...")
//     → closed on success | choosing again on failure (the score kept)
//
// The stored score of an item is taken as it is (a 7 stays 7 and is sent as 7); the star row
// clamps what it draws.
class AFFileRatingState {
public:
    qint64 currentRating() const { return m_currentRating; }
    bool isSubmitting() const { return m_submitting; }

    // An item's stored score: taken when above 0 (the window then starts with Confirm on).
    void preselect(qint64 storedRating);
    // The star row reported a new score (0 for a click left of the first star).
    void starRatingChanged(qint64 rating);
    void setSubmitting(bool submitting) { m_submitting = submitting; }

    QString descriptionText() const { return descriptionForRating(m_currentRating); }
    bool isConfirmEnabled() const { return !m_submitting && m_currentRating > 0; }
    QString confirmTitle() const;

    // "1 星" ... "5 星"; "请点击星号进行评分" for any other value.
    static QString descriptionForRating(qint64 rating);

    // The request: POST webapi "/files/score", "file_id" strictly escaped, the score in decimal.
    static QByteArray requestBody(const QString &fileID, qint64 score);
    static QMap<QString, QString> requestHeaders();

    // Why a rating cannot be sent (no user, no file identifier), or nothing.
    static std::optional<QString> presendRefusal(bool signedIn, const QString &fileID);
    // The alert text of a reply, or nothing when the service accepted the score.
    static std::optional<QString> replyFailure(const std::optional<QByteArray> &data, const platform::OptionalError &error);

private:
    qint64 m_currentRating = 0;
    bool m_submitting = false;
};
