#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

class QColor;
class QWidget;

// A date formatter in the manner of NSDateFormatter: a Unicode date pattern in the current locale.
class AFDateFormatter {
public:
    explicit AFDateFormatter(const QString &format) : m_format(format), m_locale(QLocale::system()) {}
    QString dateFormat() const { return m_format; }
    QLocale locale() const { return m_locale; }
    QString stringFromDate(const QDateTime &date) const;

private:
    QString m_format;
    QLocale m_locale;
};

// Shared formatting and alert routines.
class AFUIUtility {
public:
    enum AlertStyle { AlertStyleWarning = 0, AlertStyleInformational = 1, AlertStyleCritical = 2 };

    // One formatter per format string, created on first request and kept for the process.
    static AFDateFormatter *dateFormatterWithFormat(const QString &format);
    static QString formatDate(const QDateTime &date);          // "yyyy-MM-dd"; "" for an invalid date
    static QString formatDateWithTime(const QDateTime &date);  // "yyyy-MM-dd HH:mm:ss"
    static QString formatDateShort(const QDateTime &date);     // "MM-dd HH:mm"
    static QString formatFileSize(qint64 bytes);

    static void showInfoAlert(const QString &message, QWidget *parentWindow);
    static void showErrorAlert(const QString &message, QWidget *parentWindow);
    // A sheet on the window when one is given (returns at once), else an application-modal alert.
    static void showAlertWithStyle(AlertStyle style, const QString &message, QWidget *parentWindow,
                                   std::function<void()> completion);
    // confirmed is true only when "确认" ended the alert.
    static void showConfirmAlert(const QString &message, std::function<void(bool confirmed)> completion,
                                 QWidget *parentWindow);

    static QColor colorFromHexString(const QString &hex); // empty gives black
};
