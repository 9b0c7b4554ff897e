#pragma once

#include <QPointer>

#include <memory>

namespace platform::ui {
class OpenPanel;
}
class AFAddCloudDownloadWindowController;
class AFFileEditRemarksWindowController;
class AFFileRatingWindowController;
class AFShareActionDelegate;
class AFShareDetailWindow;

// The window's state for its upload chooser and the editors of selected files (fileactions/).
struct AFFileActionsState {
    // The one upload panel on screen while `isUploadPanelOpen` is set; a second opener raises it.
    bool isUploadPanelOpen = false;
    std::shared_ptr<platform::ui::OpenPanel> currentOpenPanel;
    // The remarks editor last opened: each new opening replaces the one before.
    std::unique_ptr<AFFileEditRemarksWindowController> remarksWindowController;
    // The rating window open now; dropped once a rating is submitted.
    std::unique_ptr<AFFileRatingWindowController> currentRatingController;
    // The add-cloud-download window, made on first use and shown again on every later use.
    std::shared_ptr<AFAddCloudDownloadWindowController> addCloudDownloadWindowController;
    // The share settings window opened last by "分享": each new one replaces it here, while an
    // earlier one stays on screen (a shown window holds itself) until the user closes it.
    std::shared_ptr<AFShareDetailWindow> shareDetailWindow;
    // Hears the agreement dialog and the settings windows for the actions (made on first use).
    std::shared_ptr<AFShareActionDelegate> shareDelegate;
};
