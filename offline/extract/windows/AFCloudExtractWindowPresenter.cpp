#include "offline/extract/windows/AFCloudExtractWindowPresenter.h"

#include "offline/extract/windows/AFExtractPasswordWindowController.h"
#include "offline/extract/windows/AFExtractProgressWindowController.h"
#include "ui/AFToastManager.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcExtractWindows, "halvern.offline.extract.windows")

void AFCloudExtractWindowPresenter::install()
{
    AFCloudExtractPresenter::install(std::make_shared<AFCloudExtractWindowPresenter>());
}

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

void AFCloudExtractWindowPresenter::showFileSelectionWindow(const AFFileNodePtr &file, const QString &pickCode,
                                                            SelectionCompletion)
{
    qCInfo(lcExtractWindows).noquote() << QStringLiteral("AFCloudExtractManager: 压缩包已可解压 - %1 (%2)")
                                              .arg(file ? file->fileName() : QString(), pickCode);
}

void AFCloudExtractWindowPresenter::showDestinationWindow(const QString &pickCode, const QList<AFExtractFileInfoPtr> &entries,
                                                          const QString &currentPath, DestinationCompletion)
{
    qCInfo(lcExtractWindows).noquote() << QStringLiteral("AFCloudExtractManager: 目录选择 - %1, %2 项, %3")
                                              .arg(pickCode).arg(entries.size()).arg(currentPath);
}

void AFCloudExtractWindowPresenter::showToast(const QString &text, double seconds, int position, bool)
{
    AFToastManager::sharedManager()->showToast(text, seconds, position);
}
