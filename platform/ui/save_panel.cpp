/*
 * Asks for a file to save to and reports the answer once through a completion. begin() records the
 * completion and hands the panel either to an installed presenter or to a Qt file dialog; both
 * lead to finish(), which closes the dialog, stores the URL and runs the completion. The running
 * flag ties these together: it is set before anything can answer, and the first finish() clears
 * it, so later answers are ignored.
 */
#include "platform/ui/save_panel.h"

#include "platform/ui/alert.h"
#include "platform/ui/modal.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace platform::ui {

namespace {

std::function<void(SavePanel *)> &savePresenter()
{
    static std::function<void(SavePanel *)> shared;
    return shared;
}

// Whether an existing file may be replaced: asked in the interface's language.
bool confirmReplacing(const QString &path)
{
    Alert alert;
    alert.setAlertStyle(AlertStyle::Warning);
    alert.setMessageText(QStringLiteral("“%1”已存在。要替换它吗？").arg(QFileInfo(path).fileName()));
    alert.setInformativeText(QStringLiteral("替换后，其当前内容将被覆盖。"));
    alert.addButtonWithTitle(QStringLiteral("取消"));
    alert.addButtonWithTitle(QStringLiteral("替换"));
    // The return codes follow the order in which the buttons were added, so “替换” must stay second;
    // any other result counts as a refusal.
    return alert.runModal() == AlertSecondButtonReturn;
}

} // namespace

namespace save_panel_seam {
void setPresenter(std::function<void(SavePanel *panel)> value) { savePresenter() = std::move(value); }
} // namespace save_panel_seam

SavePanel::SavePanel(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

SavePanel::~SavePanel()
{
    // Destroying a running panel removes its dialog without running the completion.
    if (m_dialog)
        m_dialog->deleteLater();
}

QFileDialog *SavePanel::makeDialog()
{
    auto *dialog = new QFileDialog(nullptr, m_options.title,
                                   m_options.directory.isEmpty() ? QDir::homePath() : m_options.directory);
    dialog->setObjectName(QStringLiteral("savePanel"));
    // Set ahead of the other properties, as Qt requires for this option.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::DontConfirmOverwrite, true); // asked in Chinese below
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setLabelText(QFileDialog::Accept, m_options.prompt);
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("存储为："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("类型："));
    if (!m_options.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString &type : m_options.allowedFileTypes)
            patterns << QStringLiteral("*.") + type;
        // Types png and jpg give the filter "png/jpg (*.png *.jpg)".
        dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(m_options.allowedFileTypes.join(QLatin1Char('/')),
                                                               patterns.join(QLatin1Char(' '))));
        // Qt adds this to a typed name without an extension: with png first, "a" becomes "a.png".
        dialog->setDefaultSuffix(m_options.allowedFileTypes.first());
    }
    if (!m_options.nameFieldStringValue.isEmpty())
        dialog->selectFile(m_options.nameFieldStringValue);
    QPointer<SavePanel> self(this);
    connect(dialog, &QDialog::finished, this, [self, dialog](int result) {
        // Ignores a dialog that closes after the panel has already been ended by finish().
        if (!self || !self->m_running)
            return;
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            self->finish(ModalResponseCancel, {});
            return;
        }
        const QString path = files.first();
        // Declining the replacement ends the whole panel as cancelled; the user does not return to
        // the dialog to pick another name.
        if (QFileInfo::exists(path) && !confirmReplacing(path)) {
            self->finish(ModalResponseCancel, {});
            return;
        }
        self->finish(ModalResponseOK, QUrl::fromLocalFile(path));
    });
    return dialog;
}

void SavePanel::begin(Completion completion)
{
    // A second begin() only raises the dialog: its completion is dropped and the first one stays
    // in force.
    if (m_running) {
        if (m_dialog)
            m_dialog->raise();
        return;
    }
    // The state must be complete before the presenter is called, since it may call finish() at
    // once, and finish() does nothing unless the panel is running.
    m_running = true;
    m_url.clear();
    m_completion = std::move(completion);
    if (const auto &present = savePresenter()) {
        present(this);
        return;
    }
    m_dialog = makeDialog();
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void SavePanel::finish(int response, const QUrl &url)
{
    if (!m_running)
        return;
    m_running = false;
    // A URL passed with any response but OK is discarded, so the completion then gets an empty
    // one.
    m_url = response == ModalResponseOK ? url : QUrl();
    if (m_dialog) {
        m_dialog->hide();
        // Deletion is deferred because finish() usually runs inside the dialog's own finished
        // signal.
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    // Taken out of the member before the call, so the completion may itself call begin() and store
    // a new one.
    if (auto completion = std::exchange(m_completion, {}))
        completion(response, m_url);
}

} // namespace platform::ui
