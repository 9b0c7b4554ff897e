#pragma once

#include "share/windows/AFAccessCodeDialog.h"

#include "platform/error.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>

class AFShareDurationSegment;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

class AFShareDetailWindow;

// What an opener may hear of its settings window; both optional. The window tells of its closing
// (so that a list showing the link can show what was changed in it); successful changes notify
// nobody as they happen.
class AFShareDetailWindowDelegate {
public:
    virtual ~AFShareDetailWindowDelegate() = default;
    virtual void shareDetailWindowDidClose(AFShareDetailWindow &window) { (void)window; }
    virtual void shareDetailWindow(AFShareDetailWindow &window, const QVariantMap &shareInfo)
    {
        (void)window;
        (void)shareInfo;
    }
};

// The settings window of one share link: validity period, access code (the service's or a custom
// one), auto-fill of the code in the link text, receive limit and download without login, plus
// the link text and its copy button. Not modal, no save button: each change goes to the service at
// once and is undone on screen when the service refuses it.
//
// Always owned by a std::shared_ptr (std::make_shared). A shown window keeps itself alive until
// it is closed, so it outlives its opener's reference; closed and no longer held, it goes. Replies
// are handled in a later turn of the event loop and hold the window only weakly. Per setting only
// the reply to the latest request applies: an older reply that comes late is dropped.
//
//   change → request (AFNetworkManager share operations) → main queue → latest? → keep | undo
class AFShareDetailWindow : public QObject,
                            public AFAccessCodeDialogDelegate,
                            public std::enable_shared_from_this<AFShareDetailWindow> {
    Q_OBJECT
public:
    // initWithShareInfo: / initWithShareInfo:readOnly: builds and fills the window; it sends
    // nothing and shows nothing. Read-only disables the period, the radios and the gear.
    explicit AFShareDetailWindow(const QVariantMap &shareInfo, bool readOnly = false);
    ~AFShareDetailWindow() override;

    void setDelegate(std::weak_ptr<AFShareDetailWindowDelegate> delegate) { m_delegate = std::move(delegate); }
    // Centres the window, brings it to the front and returns at once.
    void showWindow();
    QWidget *window() const { return m_window; }

    QVariantMap shareInfo() const { return m_shareInfo; }
    QString shareCode() const { return m_shareCode; }
    QString receiveCode() const { return m_receiveCode; }
    QString sysReceiveCode() const { return m_sysReceiveCode; }
    QString customReceiveCode() const { return m_customReceiveCode; }
    bool readOnlyMode() const { return m_readOnlyMode; }
    std::shared_ptr<AFAccessCodeDialog> codeDialog() const { return m_codeDialog; }
    const QStringList &durationOptions() const;

    // Actions of the controls.
    void durationSegmentChanged(int index);
    void codeRadioChanged(QRadioButton *sender);
    void showCodeSettingDialog();
    void autoFillCodeCheckboxChanged();
    void receiveCountChanged();
    void allowGuestCheckboxChanged();
    void copyShareLink();

    // AFAccessCodeDialogDelegate
    void accessCodeDialogDidConfirm(const QString &code) override;
    void accessCodeDialogDidCancel() override;

    static QString formatFileSize(qint64 bytes);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The settings whose replies are told apart by request number.
    enum Setting { Period, Code, AutoFill, Limit, SkipLogin, SettingCount };
    using ReplyHandler = std::function<void(AFShareDetailWindow &self, const QVariant &reply, const platform::OptionalError &error)>;

    void createWindow();
    void setupUI();               // AFShareDetailWindow_layout.cpp
    void updateShareInfo(const QVariantMap &shareInfo);
    void updateShareLinkDisplay();
    void updateReceiveLimit();
    void selectCode(bool custom);
    void sendCode(const QString &code, bool custom);
    // A completion that hands the reply on to the main queue and to `handler` when the window
    // still exists and the reply answers the setting's latest request.
    std::function<void(const QVariant &, const platform::OptionalError &)> replyFor(Setting setting, ReplyHandler handler);
    void showAlert(const QString &title, const QString &text);

    QVariantMap m_shareInfo;
    QString m_shareCode;
    QString m_receiveCode;
    QString m_sysReceiveCode;
    QString m_customReceiveCode;
    bool m_customInForce = false; // the code the service is known to hold is the custom one
    bool m_readOnlyMode = false;
    std::weak_ptr<AFShareDetailWindowDelegate> m_delegate;
    std::shared_ptr<AFAccessCodeDialog> m_codeDialog;
    std::shared_ptr<AFShareDetailWindow> m_keepWhileShown;
    std::array<quint64, SettingCount> m_latestRequest{};

    QPointer<QWidget> m_window;
    QLabel *m_warningLabel = nullptr;
    QLabel *m_fileIcon = nullptr;
    QLabel *m_fileNameLabel = nullptr;
    QLabel *m_fileSizeLabel = nullptr;
    QLabel *m_expireTimeLabel = nullptr;
    AFShareDurationSegment *m_durationSegment = nullptr;
    QRadioButton *m_systemCodeRadio = nullptr;
    QLabel *m_systemCodeField = nullptr;
    QRadioButton *m_customCodeRadio = nullptr;
    QLabel *m_customCodeField = nullptr;
    QPushButton *m_codeSettingButton = nullptr;
    QCheckBox *m_autoFillCodeCheckbox = nullptr;
    QLineEdit *m_receiveCountField = nullptr;
    QCheckBox *m_allowGuestCheckbox = nullptr;
    QLineEdit *m_shareUrlField = nullptr;
    QPushButton *m_linkCopyButton = nullptr;
};
