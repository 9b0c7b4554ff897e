#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// A dark rounded message in a window of its own: borderless, above other windows, never taking a
// click (clicks reach the windows below) nor the focus. Sized from the message: the text measured
// in a 300-wide box, 20 around it, at most 400 wide.
//
// Made with a host window, it is instead an overlay inside that window, for window systems that
// do not let a program place its windows (AFToastManager decides).
class AFToastWindow : public QWidget {
    Q_OBJECT
public:
    explicit AFToastWindow(const QString &message, QWidget *overlayHost = nullptr);

    void setupWithMessage(const QString &message);
    QLabel *messageLabel() const { return m_messageLabel; }
    QWidget *contentView() const { return m_contentView; }
    bool isOverlay() const { return m_overlay; }

    // The window's opacity, or the overlay's.
    qreal toastOpacity() const;
    void setToastOpacity(qreal opacity);
    // Animates toastOpacity to `to` over `seconds`; `completion` runs at the end (also when the
    // toast is gone first).
    void fadeTo(qreal to, double seconds, std::function<void()> completion);

private:
    QWidget *m_contentView = nullptr;
    QLabel *m_messageLabel = nullptr;
    bool m_overlay = false;
};
