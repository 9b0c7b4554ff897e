#pragma once

#include "platform/ui/layer.h"

#include <QPointer>
#include <QString>

class QLabel;

// A rounded, coloured banner near the top of a view for a few seconds, in four styles (info,
// success, warning, error). The class methods may be called from any thread: they return at once
// and do the work on the main queue. Nothing is shown without a message (a null string) or a
// parent. Each toast fades in over 0.3 s, stays for its duration (a delayed step on the main
// queue), fades out over 0.3 s and is removed; toasts in one parent lie over one another.
class AFToastView : public platform::ui::LayerView {
    Q_OBJECT
public:
    explicit AFToastView(QWidget *parent = nullptr);

    static void showMessage(const QString &message, int style, double duration, QWidget *parentView);
    static void showInfo(const QString &message, QWidget *parentView);
    static void showSuccess(const QString &message, QWidget *parentView);
    static void showWarning(const QString &message, QWidget *parentView);
    static void showError(const QString &message, QWidget *parentView);

    QLabel *messageLabel() const { return m_messageLabel; }
    void setupUI();
    // The text, the style's background and its text colour (black for warnings).
    void setMessage(const QString &message, int style);
    int style() const { return m_style; }
    QString message() const { return m_message; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attachTo(QWidget *parentView);
    void layoutInParent();

    QLabel *m_messageLabel = nullptr;
    QString m_message;
    int m_style = -1;
};
