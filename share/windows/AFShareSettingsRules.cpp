/*
 * Turns share info and server replies into the values and texts of the share settings controls,
 * and control input back into values to send. fillFromShareInfo reads loosely typed fields through
 * integerOf, isNumber and textOf and passes them to the formatters and to segmentForDuration. On
 * the way back, durationForSegment, receiveLimitFromText and accessCodeError handle what the user
 * picked or typed, while isStateTrue underlies both isSuccess and skipLoginDecision. Nothing is
 * kept between calls, so their order is free.
 */
#include "share/windows/AFShareSettingsRules.h"

#include "platform/percent_encoding.h"

#include <QDateTime>

#include <limits>

namespace AFShareSettingsRules {

namespace {

const QString kState = QStringLiteral("state");

// A number or a numeric text as an integer; nothing for anything else.
std::optional<qint64> integerOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float:
        return qint64(value.toDouble());
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        // Text that is no whole number gets a second try as a decimal: "3.7" fails toLongLong,
        // parses as 3.7 and is cut to 3, while "abc" fails both and gives nothing.
        const double number = text.toDouble(&ok);
        return ok ? std::optional<qint64>(qint64(number)) : std::nullopt;
    }
    default: {
        const qint64 whole = value.toLongLong(&ok);
        return ok ? std::optional<qint64>(whole) : std::nullopt;
    }
    }
}

bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString textOf(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // A field of another type counts as missing: a code sent as the number 1234 comes out empty,
    // not as "1234".
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QString formatFileSize(qint64 bytes)
{
    constexpr qint64 kKB = 1024;
    constexpr qint64 kMB = kKB * 1024;
    constexpr qint64 kGB = kMB * 1024;
    if (bytes <= kKB - 1)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes <= kMB - 1)
        return QStringLiteral("%1 KB").arg(double(bytes) / kKB, 0, 'f', 2);
    // GB is settled before MB, which takes what is left: 1536 gives "1.50 KB" and 1572864 gives
    // "1.50 MB". Zero and negative counts have already ended in the byte branch.
    if (bytes > kGB - 1)
        return QStringLiteral("%1 GB").arg(double(bytes) / kGB, 0, 'f', 2);
    return QStringLiteral("%1 MB").arg(double(bytes) / kMB, 0, 'f', 2);
}

QString linkBase(const QString &shareURL)
{
    qsizetype cut = shareURL.indexOf(QLatin1Char('?'));
    if (cut < 0)
        cut = shareURL.indexOf(QLatin1Char('#'));
    return cut < 0 ? shareURL : shareURL.left(cut);
}

std::optional<QString> shareLinkText(const QString &shareURL, const QString &receiveCode, bool autoFill)
{
    if (shareURL.isEmpty())
        return std::nullopt;
    const QString base = linkBase(shareURL);
    if (receiveCode.isEmpty())
        return base;
    const QString readable = QStringLiteral("#访问码：") + receiveCode;
    if (!autoFill)
        return base + readable;
    // The query has to come before the "#", which starts the fragment and would otherwise swallow
    // it. The code is escaped here because accessCodeError lets letters outside ASCII through; the
    // readable copy keeps it as it is.
    return base + QStringLiteral("?password=") + QString::fromLatin1(platform::percentEncode(receiveCode))
           + QLatin1Char('&') + readable;
}

QString expiryText(qint64 secondsSince1970)
{
    return QStringLiteral("过期时间：")
           + QDateTime::fromSecsSinceEpoch(secondsSince1970).toLocalTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm"));
}

QString unlimitedExpiryText() { return QStringLiteral("过期时间：长期有效"); }

Fill fillFromShareInfo(const QVariantMap &info)
{
    Fill fill;
    fill.title = textOf(info, QStringLiteral("share_title"));
    fill.sizeText = QStringLiteral("文件大小：") + formatFileSize(integerOf(info.value(QStringLiteral("total_size"))).value_or(0));

    const bool hasReceiveCode = info.contains(QStringLiteral("receive_code"));
    // Without a field of its own the system code is taken from receive_code; a field that is
    // present but not text gives an empty code, with no fallback.
    fill.sysReceiveCode = info.contains(QStringLiteral("sys_receive_code")) ? textOf(info, QStringLiteral("sys_receive_code"))
                                                                             : textOf(info, QStringLiteral("receive_code"));
    fill.customReceiveCode = textOf(info, QStringLiteral("custom_receive_code"));
    fill.receiveCode = hasReceiveCode ? textOf(info, QStringLiteral("receive_code")) : fill.sysReceiveCode;
    // Both codes may be empty, and two empty texts compare equal, so the custom choice also needs
    // a non-empty custom code.
    fill.customSelected = !fill.customReceiveCode.isEmpty() && fill.customReceiveCode == fill.receiveCode;

    if (const auto expiry = integerOf(info.value(QStringLiteral("share_ex_time"))); expiry && *expiry > 0)
        fill.expiryText = expiryText(*expiry);
    fill.durationSegment = segmentForDuration(info.value(QStringLiteral("share_duration")));

    const QVariant limit = info.value(QStringLiteral("receive_user_limit"));
    if (const auto value = integerOf(limit); value && *value > 0)
        fill.receiveLimitText = limit.toString();

    if (info.contains(QStringLiteral("auto_fill_recvcode")))
        fill.autoFill = info.value(QStringLiteral("auto_fill_recvcode")).toBool();

    const QVariant skip = info.value(QStringLiteral("skip_login_state"));
    // As text, "1" alone switches this on; "true" leaves it off, unlike in isStateTrue. With the
    // key missing neither branch applies and the default stays.
    if (skip.metaType().id() == QMetaType::QString)
        fill.skipLogin = skip.toString() == QLatin1String("1");
    else if (isNumber(skip))
        fill.skipLogin = skip.toDouble() != 0;
    return fill;
}

const QStringList &durationLabels()
{
    static const QStringList labels = {QStringLiteral("1天"), QStringLiteral("3天"),  QStringLiteral("5天"),
                                       QStringLiteral("7天"), QStringLiteral("15天"), QStringLiteral("长期")};
    return labels;
}

qint64 durationForSegment(int index)
{
    // The order must match durationLabels and the cases of segmentForDuration: index 3 is labelled
    // "7天", gives 7 here, and 7 maps back to segment 3.
    static constexpr qint64 kDays[] = {1, 3, 5, 7, 15, -1};
    return index >= 0 && index < 6 ? kDays[index] : 15;
}

int segmentForDuration(const QVariant &duration)
{
    // 15 has no case of its own: like 30 or an unreadable value it reaches the default, the "15天"
    // segment.
    switch (integerOf(duration).value_or(15)) {
    case -1:
        return 5;
    case 1:
        return 0;
    case 3:
        return 1;
    case 5:
        return 2;
    case 7:
        return 3;
    default:
        return kDefaultDurationSegment;
    }
}

std::optional<qint64> receiveLimitFromText(const QString &text)
{
    // The text's leading integer, as a number field reads it: blanks, a sign, digits.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        negative = text.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    bool any = false;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        any = true;
        // Checked before multiplying, so that value * 10 + 9 cannot overflow: the largest value
        // let through is 922337203685477579, which with one more digit gives at most
        // 9223372036854775799.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt; // too large to be a limit
        value = value * 10 + (text.at(i).unicode() - '0');
    }
    // "12人" gives 12, because reading stops at the first non-digit; "abc", "0" and "-5" give
    // nothing.
    if (!any || negative || value <= 0)
        return std::nullopt;
    return value;
}

QString accessCodeError(const QString &code)
{
    if (code.size() < 4 || code.size() > 8)
        return QStringLiteral("访问码长度必须为4-8位");
    // Tested unit by unit: a combining accent passes as a mark, while a character stored as a
    // surrogate pair is refused, since neither half is a letter.
    for (const QChar c : code) {
        if (!c.isLetterOrNumber() && !c.isMark())
            return QStringLiteral("访问码只能包含字母和数字");
    }
    return {};
}

bool isStateTrue(const QVariant &reply)
{
    const QVariant state = reply.toMap().value(kState);
    if (state.metaType().id() == QMetaType::QString)
        return state.toString() == QLatin1String("1") || state.toString() == QLatin1String("true");
    return isNumber(state) && state.toDouble() != 0;
}

bool isSuccess(const QVariant &reply, const platform::OptionalError &error) { return !error && isStateTrue(reply); }

std::optional<QVariantMap> periodEntry(const QVariant &reply, const QString &shareCode)
{
    const QVariant data = reply.toMap().value(QStringLiteral("data"));
    // The reply's state is not looked at here. Data that came as a list, or that lacks this share
    // code, gives nothing rather than an empty map.
    if (data.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant entry = data.toMap().value(shareCode);
    if (entry.metaType().id() != QMetaType::QVariantMap)
        return std::nullopt;
    return entry.toMap();
}

SkipLoginDecision skipLoginDecision(const QVariant &reply, const platform::OptionalError &error)
{
    using Kind = SkipLoginDecision::Kind;
    if (error)
        return {Kind::Revert, QStringLiteral("设置失败"), QStringLiteral("设置免登录下载失败，请稍后重试")};
    if (isStateTrue(reply))
        return {Kind::Keep, {}, {}};
    const QVariantMap map = reply.toMap();
    QString message = map.value(QStringLiteral("message")).toString();
    if (message.isEmpty())
        message = map.value(QStringLiteral("error")).toString();
    if (message.isEmpty())
        message = QStringLiteral("设置失败");
    // A refusal saying the download is login-free already ticks the box without an alert. Both
    // wordings are needed, as the added 是 breaks up the shorter phrase.
    if (message.contains(QStringLiteral("已经免登录下载")) || message.contains(QStringLiteral("已经是免登录下载")))
        return {Kind::Tick, {}, {}};
    const bool permission = message.contains(QStringLiteral("升级VIP")) || message.contains(QStringLiteral("购买流量"));
    return {Kind::Revert, permission ? QStringLiteral("权限不足") : QStringLiteral("设置失败"), message};
}

} // namespace AFShareSettingsRules
