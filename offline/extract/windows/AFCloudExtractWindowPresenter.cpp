/*
 * Puts the extraction flow's windows and toasts on screen by creating a controller for each window
 * and passing the flow's callbacks on. The progress controller goes back to the caller as a shared
 * pointer and is shown later by its owner. The password, contents and destination controllers are
 * made with plain new, shown at once and end with their windows, so no reference to them is kept
 * here.
 */
#include "offline/extract/windows/AFCloudExtractWindowPresenter.h"

#include "offline/extract/windows/AFExtractPasswordWindowController.h"
#include "offline/extract/windows/AFExtractProgressWindowController.h"
#include "offline/windows/AFExtractDestinationWindowController.h"
#include "offline/windows/AFExtractFileSelectionWindowController.h"
#include "ui/AFToastManager.h"

#include <QPointer>
#include <QWidget>

void AFCloudExtractWindowPresenter::install()
{
    AFCloudExtractPresenter::install(std::make_shared<AFCloudExtractWindowPresenter>());
}

// The controller has to be owned by a shared_ptr: it calls shared_from_this() when it starts
// polling, which fails without a shared owner.
std::shared_ptr<AFExtractProgressWindow> AFCloudExtractWindowPresenter::makeProgressWindow(
    const QString &fileName, const QString &pickCode, const std::shared_ptr<AFExtractClock> &clock)
{
    return std::make_shared<AFExtractProgressWindowController>(fileName, pickCode, clock);
}

void AFCloudExtractWindowPresenter::showPasswordWindow(const QString &fileName, PasswordCompletion completion)
{
    // The controller deletes itself when its window closes.
    auto *controller = new AFExtractPasswordWindowController(fileName);
    controller->showWindowWithCompletion(std::move(completion));
}

// A null file gives the window an empty name.
void AFCloudExtractWindowPresenter::showFileSelectionWindow(const AFFileNodePtr &file, const QString &pickCode,
                                                            SelectionCompletion completion)
{
    // The window keeps its controller until it closes; the manager's answer says whether to close.
    auto *controller = new AFExtractFileSelectionWindowController(file ? file->fileName() : QString(), pickCode);
    controller->setFileNode(file);
    controller->setDeleteOnClose(true);
    QPointer<AFExtractFileSelectionWindowController> window(controller);
    // The callback's answer decides: true closes the window, false leaves it open for another
    // choice. The guarded pointer is tested after the call, because the controller may have been
    // deleted while the callback ran.
    controller->showWindowWithCompletion(
        [window, completion = std::move(completion)](const QList<AFExtractFileInfoPtr> &entries, bool extractAll) {
            if (completion && completion(entries, extractAll) && window && window->window())
                window->window()->close();
        });
}

void AFCloudExtractWindowPresenter::showDestinationWindow(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries,
                                                          const QString &currentPath, DestinationCompletion completion)
{
    // Held by nobody: the controller deletes itself once its window has closed.
    auto *controller = new AFExtractDestinationWindowController(pickCode, entries, currentPath);
    controller->showWindowWithCompletion(std::move(completion));
}

void AFCloudExtractWindowPresenter::showToast(const QString &text, double seconds, int position, bool)
{
    AFToastManager::sharedManager()->showToast(text, seconds, position);
}
