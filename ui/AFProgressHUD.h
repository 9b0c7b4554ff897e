#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLabel;
class QWidget;
namespace platform::ui {
class LayerView;
class ProgressIndicator;
} // namespace platform::ui

// One shared busy overlay: a dark rounded square with a spinning indicator and an optional message,
// centred in a view until dismissed. Showing it in another view moves it there. Main thread only.
class AFProgressHUD : public QObject {
    Q_OBJECT
public:
    static AFProgressHUD *sharedHUD();
    // A null or empty message shows the indicator alone (the label keeps its old text, hidden).
    static void showWithMessage(const QString &message, QWidget *view);
    // Stops the indicator and takes the overlay out of its view; nothing visible when not shown.
    static void dismiss();

    AFProgressHUD(); // builds the overlay by setupHUD
    ~AFProgressHUD() override;

    QWidget *hudView() const;
    platform::ui::ProgressIndicator *progressIndicator() const;
    QLabel *messageLabel() const;
    void setupHUD();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(const QString &message, QWidget *view);
    void hide();
    void layoutInView();

    // The overlay belongs to the view it is shown in; when that view goes, it goes too and the
    // next show builds a new one.
    QPointer<platform::ui::LayerView> m_hudView;
    QPointer<platform::ui::ProgressIndicator> m_progressIndicator;
    QPointer<QLabel> m_messageLabel;
};
