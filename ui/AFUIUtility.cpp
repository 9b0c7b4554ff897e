/*
 * Formats dates and file sizes for display and builds the kit's message and confirmation alerts.
 * Date helpers share cached formatters, one per pattern, and return an empty string for an invalid
 * date. Alerts run either as a sheet on a given window or as a blocking modal, and both ways end
 * in the caller's completion, if there is one.
 */
#include "ui/AFUIUtility.h"

#include "platform/ui/alert.h"
#include "platform/ui/modal.h"
#include "ui/AFUITheme.h"

#include <QColor>
#include <QHash>

#include <memory>
#include <mutex>

QString AFDateFormatter::stringFromDate(const QDateTime &date) const
{
    return date.isValid() ? m_locale.toString(date, m_format) : QString();
}

// The lock covers both lookup and insertion. Entries are not removed, and the table holds
// pointers, so a returned formatter keeps its address when the table grows. The table owns it;
// callers must not delete it. Each formatter keeps the system locale read when it was created.
AFDateFormatter *AFUIUtility::dateFormatterWithFormat(const QString &format)
{
    static std::recursive_mutex mutex;
    static QHash<QString, std::shared_ptr<AFDateFormatter>> formatters;
    std::lock_guard lock(mutex);
    auto &slot = formatters[format];
    if (!slot)
        slot = std::make_shared<AFDateFormatter>(format);
    return slot.get();
}

QString AFUIUtility::formatDate(const QDateTime &date)
{
    return date.isValid() ? dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd"))->stringFromDate(date) : QString();
}

QString AFUIUtility::formatDateWithTime(const QDateTime &date)
{
    return date.isValid() ? dateFormatterWithFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"))->stringFromDate(date)
                          : QString();
}

QString AFUIUtility::formatDateShort(const QDateTime &date)
{
    return date.isValid() ? dateFormatterWithFormat(QStringLiteral("MM-dd HH:mm"))->stringFromDate(date) : QString();
}

QString AFUIUtility::formatFileSize(qint64 bytes)
{
    if (bytes < 0)
        return QStringLiteral("0 B");
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    if (value < 1024)
        return QString::asprintf("%.0f %s", value, kUnits[0]);
    int unit = 0;
    // Divides until the value drops below 1024 or the unit is TB: 1536 bytes become "1.5 KB", and
    // 1024 TB stays "1024.0 TB".
    do {
        value *= 1.0 / 1024.0;
        ++unit;
    } while (unit < 4 && value >= 1024);
    return QString::asprintf("%.1f %s", value, kUnits[unit]);
}

void AFUIUtility::showInfoAlert(const QString &message, QWidget *parentWindow)
{
    showAlertWithStyle(AlertStyleInformational, message, parentWindow, {});
}

void AFUIUtility::showErrorAlert(const QString &message, QWidget *parentWindow)
{
    showAlertWithStyle(AlertStyleCritical, message, parentWindow, {});
}

void AFUIUtility::showAlertWithStyle(AlertStyle style, const QString &message, QWidget *parentWindow,
                                     std::function<void()> completion)
{
    auto alert = std::make_shared<platform::ui::Alert>();
    // The number is passed on unchanged, so the two enums must keep the same numbering.
    alert->setAlertStyle(static_cast<platform::ui::AlertStyle>(style));
    alert->setMessageText(style == AlertStyleCritical ? QStringLiteral("错误") : QStringLiteral("提示"));
    alert->setInformativeText(message);
    alert->addButtonWithTitle(QStringLiteral("确定"));
    if (parentWindow) {
        // The callback holds the alert, because this function returns while the sheet is still
        // open.
        alert->beginSheetModalForWindow(parentWindow, [alert, completion = std::move(completion)](int) {
            if (completion)
                completion();
        });
        return;
    }
    // Blocks until the alert is answered, so here the completion runs before this function
    // returns.
    alert->runModal();
    if (completion)
        completion();
}

void AFUIUtility::showConfirmAlert(const QString &message, std::function<void(bool)> completion,
                                   QWidget *parentWindow)
{
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->setAlertStyle(platform::ui::AlertStyle::Warning);
    alert->setMessageText(QStringLiteral("确认操作"));
    alert->setInformativeText(message);
    // The order matters: the confirming button must be added first, as the result is compared with
    // the first button's code.
    alert->addButtonWithTitle(QStringLiteral("确认"));
    alert->addButtonWithTitle(QStringLiteral("取消"));
    if (parentWindow) {
        alert->beginSheetModalForWindow(parentWindow, [alert, completion = std::move(completion)](int response) {
            if (completion)
                completion(response == platform::ui::AlertFirstButtonReturn);
        });
        return;
    }
    const int response = alert->runModal();
    if (completion)
        completion(response == platform::ui::AlertFirstButtonReturn);
}

QColor AFUIUtility::colorFromHexString(const QString &hex)
{
    if (hex.isEmpty())
        return QColor(Qt::black);
    return AFUITheme::colorWithHex(hex, 1.0);
}
