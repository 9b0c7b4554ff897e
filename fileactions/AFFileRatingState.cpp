/*
 * Keeps the chosen score and the submitting flag behind the rating window, and translates between
 * a score and the web form that carries it. A score goes out through requestBody and
 * requestHeaders, and the answer comes back through replyFailure, where an empty optional means
 * success. The static functions work from their arguments alone, so they neither read nor change
 * the state.
 */
#include "fileactions/AFFileRatingState.h"

#include "model/AFFileConstants.h"
#include "model/AFReplyValue.h"
#include "platform/percent_encoding.h"

#include <QJsonDocument>
#include <QJsonObject>

void AFFileRatingState::preselect(qint64 storedRating)
{
    // Zero or a negative value leaves the present score as it was; it does not clear it.
    if (storedRating > 0)
        m_currentRating = storedRating;
}

void AFFileRatingState::starRatingChanged(qint64 rating)
{
    m_currentRating = rating;
}

QString AFFileRatingState::confirmTitle() const
{
    return m_submitting ? QStringLiteral("提交中...") : QStringLiteral("确定");
}

QString AFFileRatingState::descriptionForRating(qint64 rating)
{
    if (rating >= 1 && rating <= 5)
        return QStringLiteral("%1 星").arg(rating);
    return QStringLiteral("请点击星号进行评分");
}

QByteArray AFFileRatingState::requestBody(const QString &fileID, qint64 score)
{
    // Escaping the identifier keeps a "&" or "=" inside it from splitting the form: "a&b" with
    // score 4 gives "file_id=a%26b&score=4".
    return "file_id=" + platform::percentEncode(fileID) + "&score=" + QByteArray::number(score);
}

QMap<QString, QString> AFFileRatingState::requestHeaders()
{
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
            {QStringLiteral("Accept"), QStringLiteral("*/*")},
            {QStringLiteral("X-Requested-With"), QStringLiteral("XMLHttpRequest")}};
}

std::optional<QString> AFFileRatingState::presendRefusal(bool signedIn, const QString &fileID)
{
    // Sign-in is tested first, so a signed-out user with an empty identifier is told to log in.
    if (!signedIn)
        return QStringLiteral("请先登录后再进行评分");
    if (fileID.isEmpty())
        return QStringLiteral("文件信息无效，无法提交评分");
    return std::nullopt;
}

std::optional<QString> AFFileRatingState::replyFailure(const std::optional<QByteArray> &data,
                                                       const platform::OptionalError &error)
{
    if (error)
        return QStringLiteral("评分提交失败: %1").arg(error->localizedDescription);
    QJsonParseError parse{};
    // Absent data becomes an empty array, which does not parse and so ends in the format message
    // below.
    const QJsonDocument document = QJsonDocument::fromJson(data.value_or(QByteArray()), &parse);
    if (parse.error != QJsonParseError::NoError || document.isNull())
        return QStringLiteral("服务器响应格式错误");
    const QJsonObject reply = document.object();
    if (AFReplyValue::boolValue(reply.value(QLatin1String("state")), AFFileReplyBoolRule))
        return std::nullopt;
    // A missing or non-string "error" reads as an empty string, which selects the general text.
    const QString text = reply.value(QLatin1String("error")).toString();
    return text.isEmpty() ? QStringLiteral("评分提交失败") : text;
}
