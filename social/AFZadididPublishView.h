#pragma once

#include "ui/AFWeakDelegate.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class AFZadididPublishView;

// Receives the composer's publish request; the method is optional (the default does nothing).
class AFZadididPublishViewDelegate {
public:
    virtual ~AFZadididPublishViewDelegate() = default;
    // The whole text as typed (tags still in it) and the topics written as "#tag#".
    virtual void zadididPublishView(AFZadididPublishView *view, const QString &content, const QStringList &tags)
    {
        Q_UNUSED(view);
        Q_UNUSED(content);
        Q_UNUSED(tags);
    }
};

// The box in which a new community post is written: a plain-text field with a placeholder, a live
// counter against 500 UTF-16 units (red from 501; longer text is not cut) and the publish button,
// enabled for 1 to 500 units. Publishing hands the text and its tags to the delegate and leaves the
// box as it is; the delegate clears it with clearContent() when the post was accepted.
//
// Child object names: "textView", "placeholderLabel", "charCountLabel", "publishButton".
class AFZadididPublishView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 500;

    explicit AFZadididPublishView(QWidget *parent = nullptr);

    AFZadididPublishViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(AFZadididPublishViewDelegate *delegate) { m_delegate.set(delegate); }

    // Gives the text field the keyboard focus.
    void focusOnInput();
    // Empties the text, shows the placeholder, disables the button and shows "0/500" (the
    // counter's colour stays as it is). The delegate is not told.
    void clearContent();
    // The button's action.
    void publishClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // After each edit by the user.
    void textDidChange();
    void layoutSubviews();
    void setCounterColor(const QColor &color);

    AFWeakDelegate<AFZadididPublishViewDelegate> m_delegate;
    QPlainTextEdit *m_textView = nullptr;
    QLabel *m_placeholderLabel = nullptr;
    QLabel *m_charCountLabel = nullptr;
    QPushButton *m_publishButton = nullptr;
    bool m_settingText = false;
};
