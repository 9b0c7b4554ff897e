#pragma once

#include "platform/error.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What the share settings window and the share links page decide without a widget: the texts they
// show, how a share's settings fill the controls, and how a reply is judged. Plain functions,
// tested on their own.
namespace AFShareSettingsRules {

// "1023 B", "1.00 KB", "1024.00 KB", "1.00 MB", "1.00 GB": bytes up to 1023, KB up to 2^20-1,
// GB from 2^30, MB between.
QString formatFileSize(qint64 bytes);

// The share address before its first "?", else before its first "#", else whole.
QString linkBase(const QString &shareURL);
// The text a receiver pastes: the base alone without a code; with auto-fill
// "<base>?password=<code, escaped>&#访问码：<code>", without "<base>#访问码：<code>". Nothing for an
// empty address (the field keeps what it shows).
std::optional<QString> shareLinkText(const QString &shareURL, const QString &receiveCode, bool autoFill);

// "过期时间：yyyy年MM月dd日 HH:mm" in the user's time zone.
QString expiryText(qint64 secondsSince1970);
QString unlimitedExpiryText(); // "过期时间：长期有效"

// The controls' first state, from the share info the window was opened with.
struct Fill {
    QString title;
    QString sizeText;          // "文件大小：…"
    QString sysReceiveCode;
    QString customReceiveCode; // empty: none
    QString receiveCode;       // the code in force
    bool customSelected = false;
    QString expiryText;        // empty without a positive expiry
    int durationSegment = 0;   // the segment of the share's own period ("15天" when unknown)
    QString receiveLimitText;  // empty without a positive limit
    bool autoFill = true;
    bool skipLogin = false;
};
Fill fillFromShareInfo(const QVariantMap &shareInfo);

// The six period labels "1天" … "长期", their values in days (-1 without expiry; an index
// outside 0…5 gives 15), and the segment that shows a stored duration (15 for anything unknown).
const QStringList &durationLabels();
qint64 durationForSegment(int index);
int segmentForDuration(const QVariant &duration);
constexpr int kDefaultDurationSegment = 4;

// The limit to send for what the receive-limit field holds: its leading integer when above 0.
std::optional<qint64> receiveLimitFromText(const QString &text);

// Why a custom access code is refused, or an empty text when it is accepted: 4 to 8 UTF-16 units,
// each a letter, mark or number.
QString accessCodeError(const QString &code);

// A reply's "state" as a truth value: true, a number other than 0, or the text "1" or "true".
bool isStateTrue(const QVariant &reply);
// No error and a true state.
bool isSuccess(const QVariant &reply, const platform::OptionalError &error);

// The entry of a successful period reply for this share ("data" keyed by share codes).
std::optional<QVariantMap> periodEntry(const QVariant &reply, const QString &shareCode);

// What a download-without-login reply does to the box.
struct SkipLoginDecision {
    enum class Kind { Keep, Tick, Revert };
    Kind kind = Kind::Keep;
    QString alertTitle; // empty: no alert
    QString alertText;
};
SkipLoginDecision skipLoginDecision(const QVariant &reply, const platform::OptionalError &error);

} // namespace AFShareSettingsRules
