#pragma once

class QWidget;

// Application-modal sessions in the manner of AppKit's runModalForWindow:.
//
// runModal() shows the window application-modal and runs a nested event loop until stopModal()
// (or abortModal()) ends the innermost session, or until the window is closed, hidden or
// destroyed; it returns the response code. Sessions nest: each stop ends the innermost one.

namespace platform::ui {

enum ModalResponse : int {
    ModalResponseOK = 1,
    ModalResponseCancel = 0,
    ModalResponseStop = -1000,
    ModalResponseAbort = -1001,
    ModalResponseContinue = -1002,
    AlertFirstButtonReturn = 1000,
    AlertSecondButtonReturn = 1001,
    AlertThirdButtonReturn = 1002,
};

// `closedResponse` is returned when the window closes without stopModal().
int runModal(QWidget *window, int closedResponse = ModalResponseAbort);
void stopModal(int response = ModalResponseStop);
void abortModal();
// The window of the innermost modal session, or nullptr.
QWidget *modalWindow();

} // namespace platform::ui
