#pragma once

#include "model/AFFileNode.h"
#include "offline/extract/AFExtractFileInfo.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class AFExtractClock;

// The notifications of an open progress window: the 1 s polling tick (user info "pickCode") and
// its "后台解压" button ("pickCode", "fileName").
inline const QString AFExtractStatusCheckNeeded = QStringLiteral("AFExtractStatusCheckNeeded");
inline const QString AFExtractInBackground = QStringLiteral("AFExtractInBackground");

// What the extraction manager drives of a progress window.
class AFExtractProgressWindow {
public:
    virtual ~AFExtractProgressWindow() = default;
    // Shows the window and starts its polling; the callback gets the outcome once.
    virtual void showWindowWithCompletion(std::function<void(bool success)> completion) = 0;
    virtual void updateProgress(qint64 progress) = 0;
    virtual void updateStatus(const QString &status) = 0;
    // Stops polling, closes the window, calls the callback.
    virtual void completeWithSuccess(bool success) = 0;
    // Brings the window back after "后台解压" or its close button, polling again.
    virtual void showAgain() = 0;

    // The archive the window shows.
    AFFileNodePtr fileNode() const { return m_fileNode; }
    void setFileNode(const AFFileNodePtr &file) { m_fileNode = file; }

    // Told once when the user cancels the window ("取消" or Escape): by then it is closed and polls
    // no more, and the completion is not called for it.
    void setCancelHandler(std::function<void()> handler) { m_cancelHandler = std::move(handler); }

protected:
    void reportCancelled()
    {
        if (auto handler = std::exchange(m_cancelHandler, nullptr))
            handler();
    }

private:
    AFFileNodePtr m_fileNode;
    std::function<void()> m_cancelHandler;
};

// The windows and messages of cloud extraction, installed by the windows layer at start-up. The
// manager (an engine) reaches its windows only through this.
class AFCloudExtractPresenter {
public:
    using PasswordCompletion = std::function<void(const QString &password, bool cancelled)>;
    // Returns true when the contents window is to close (entries chosen, or the whole archive).
    using SelectionCompletion = std::function<bool(const QList<AFExtractFileInfoPtr> &entries, bool extractAll)>;
    using DestinationCompletion = std::function<void(const QString &destinationPid, bool cancelled)>;

    virtual ~AFCloudExtractPresenter() = default;

    virtual std::shared_ptr<AFExtractProgressWindow> makeProgressWindow(const QString &fileName, const QString &pickCode,
                                                                        const std::shared_ptr<AFExtractClock> &clock) = 0;
    // A new password window; the callback runs only after "确定" with a password.
    virtual void showPasswordWindow(const QString &fileName, PasswordCompletion completion) = 0;
    // The archive contents window.
    virtual void showFileSelectionWindow(const AFFileNodePtr &file, const QString &pickCode,
                                         SelectionCompletion completion) = 0;
    // The destination window, which submits the extraction itself.
    virtual void showDestinationWindow(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries,
                                       const QString &currentPath, DestinationCompletion completion) = 0;
    // A screen toast (position 0: the upper part of the screen).
    virtual void showToast(const QString &text, double seconds, int position, bool isSuccess) = 0;

    // The presenter of the process (none until the windows layer installs one).
    static void install(std::shared_ptr<AFCloudExtractPresenter> presenter);
    static std::shared_ptr<AFCloudExtractPresenter> installed();
};
