#pragma once

#include "offline/extract/AFCloudExtractPresenter.h"

// The extraction's windows and toasts on screen: progress, password, contents and destination.
class AFCloudExtractWindowPresenter : public AFCloudExtractPresenter {
public:
    // Makes one and installs it as the process's presenter.
    static void install();

    std::shared_ptr<AFExtractProgressWindow> makeProgressWindow(const QString &fileName, const QString &pickCode,
                                                                const std::shared_ptr<AFExtractClock> &clock) override;
    void showPasswordWindow(const QString &fileName, PasswordCompletion completion) override;
    void showFileSelectionWindow(const AFFileNodePtr &file, const QString &pickCode, SelectionCompletion completion) override;
    void showDestinationWindow(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries,
                               const QString &currentPath, DestinationCompletion completion) override;
    void showToast(const QString &text, double seconds, int position, bool isSuccess) override;
};
