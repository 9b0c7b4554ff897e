#include "platform/ui/open_panel.h"

#include "platform/ui/modal.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace platform::ui {

namespace {

std::function<void(OpenPanel *)> &openPresenter()
{
    static std::function<void(OpenPanel *)> shared;
    return shared;
}

// The chosen entries of a panel that takes files and folders together: the selected rows of its
// list, whatever their kind.
QList<QUrl> selectedEntries(QFileDialog *dialog)
{
    QList<QUrl> urls;
    const auto *model = dialog->findChild<QFileSystemModel *>();
    for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
        if (!view->isVisible() || !view->selectionModel() || view->model() == nullptr)
            continue;
        for (const QModelIndex &index : view->selectionModel()->selectedRows()) {
            const QString path = model ? model->filePath(index) : QString();
            if (!path.isEmpty())
                urls << QUrl::fromLocalFile(path);
        }
        if (!urls.isEmpty())
            break;
    }
    return urls;
}

// The size, kind and date columns in the interface's language: the toolkit's file model writes
// them in the system's (English "6 bytes", "Folder", "13 Dec 2026").
class EntryColumnsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QString kindText(const QFileInfo &info)
    {
        if (info.isDir())
            return QStringLiteral("文件夹");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("文件") : QStringLiteral("%1 文件").arg(suffix.toUpper());
    }

    static QString sizeText(qint64 bytes)
    {
        if (bytes < 1024)
            return QStringLiteral("%1 B").arg(bytes);
        const char *units[] = {"KB", "MB", "GB", "TB"};
        double value = double(bytes) / 1024;
        int unit = 0;
        while (value >= 1024 && unit < 3) {
            value /= 1024;
            ++unit;
        }
        return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const auto *model = qobject_cast<const QFileSystemModel *>(index.model());
        if (!model)
            return;
        if (index.column() == 1 && !model->isDir(index))
            option->text = sizeText(model->size(index));
        else if (index.column() == 2)
            option->text = kindText(model->fileInfo(index));
        else if (index.column() == 3)
            option->text = model->lastModified(index).toString(QStringLiteral("yyyy/MM/dd HH:mm"));
    }
};

// Puts the panel's word back on its confirming button whenever the toolkit has renamed it, before
// the button is drawn or measured.
class PromptKeeper : public QObject {
public:
    PromptKeeper(QString prompt, QObject *parent) : QObject(parent), m_prompt(std::move(prompt)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Paint || type == QEvent::Show || type == QEvent::LayoutRequest) {
            auto *button = static_cast<QPushButton *>(watched);
            if (button->text() != m_prompt)
                button->setText(m_prompt);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_prompt;
};

} // namespace

namespace open_panel_seam {
void setPresenter(std::function<void(OpenPanel *panel)> value)
{
    openPresenter() = std::move(value);
}
} // namespace open_panel_seam

OpenPanel::OpenPanel(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

OpenPanel::~OpenPanel()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

QFileDialog *OpenPanel::makeDialog()
{
    auto *dialog = new QFileDialog(m_sheetParent, m_options.title,
                                   m_options.directory.isEmpty() ? QDir::homePath() : m_options.directory);
    dialog->setObjectName(QStringLiteral("openPanel"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::DontResolveSymlinks, false);
    dialog->setOption(QFileDialog::ReadOnly, !m_options.canCreateDirectories);
    if (m_sheetParent)
        dialog->setWindowModality(Qt::WindowModal);
    const bool both = m_options.canChooseFiles && m_options.canChooseDirectories;
    if (m_options.canChooseDirectories && !m_options.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(m_options.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    dialog->setLabelText(QFileDialog::Accept, m_options.prompt);
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("位置："));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("名称："));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("类型："));
    if (!m_options.message.isEmpty()) {
        // The message says what the choice is for: shown as the title when the panel has none
        // (else Qt's own word for the kind of dialog would stand there).
        dialog->setAccessibleDescription(m_options.message);
        if (m_options.title.isEmpty())
            dialog->setWindowTitle(m_options.message);
    }
    if (!m_options.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString &type : m_options.allowedFileTypes)
            patterns << QStringLiteral("*.") + type;
        dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(m_options.allowedFileTypes.join(QLatin1Char('/')),
                                                               patterns.join(QLatin1Char(' '))));
    }
    for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>()) {
        if (qobject_cast<QFileSystemModel *>(view->model()))
            view->setItemDelegate(new EntryColumnsDelegate(view));
        if (m_options.allowsMultipleSelection)
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    QPointer<OpenPanel> self(this);
    if (both) {
        // The toolkit's dialog takes files or folders, not both: the confirming button takes
        // whatever is selected.
        if (auto *box = dialog->findChild<QDialogButtonBox *>()) {
            if (QPushButton *accept = box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)
                                                                          : box->button(QDialogButtonBox::Save)) {
                accept->disconnect();
                connect(accept, &QPushButton::clicked, this, [self, dialog] {
                    if (!self)
                        return;
                    QList<QUrl> urls = selectedEntries(dialog);
                    if (urls.isEmpty()) // a name typed in the name field, no row selected
                        for (const QUrl &url : dialog->selectedUrls())
                            if (QFileInfo::exists(url.toLocalFile()))
                                urls << url;
                    if (!urls.isEmpty())
                        self->finish(ModalResponseOK, urls);
                });
            }
        }
    }
    // The dialog accepts by several roads (the button, Return in the name field, a double click on
    // a file) and names the choice by one signal or another depending on the road: the first that
    // arrives ends the panel, the others find it ended. Whatever way the dialog closes, the panel
    // ends with it, so a later begin() shows a fresh dialog.
    connect(dialog, &QFileDialog::urlsSelected, this, [self](const QList<QUrl> &urls) {
        if (self && !urls.isEmpty())
            self->finish(ModalResponseOK, urls);
    });
    connect(dialog, &QFileDialog::filesSelected, this, [self](const QStringList &files) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        if (self && !urls.isEmpty())
            self->finish(ModalResponseOK, urls);
    });
    connect(dialog, &QDialog::finished, this, [self, dialog, both](int result) {
        if (!self || !self->m_running)
            return;
        QList<QUrl> urls;
        if (result == QDialog::Accepted)
            urls = both ? selectedEntries(dialog) : dialog->selectedUrls();
        if (urls.isEmpty())
            self->finish(ModalResponseCancel, {});
        else
            self->finish(ModalResponseOK, urls);
    });
    // The toolkit renames the confirming button "Open" while a folder is selected; it keeps the
    // panel's own word.
    if (auto *box = dialog->findChild<QDialogButtonBox *>()) {
        QPushButton *accept =
            box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open) : box->button(QDialogButtonBox::Save);
        if (accept)
            accept->installEventFilter(new PromptKeeper(m_options.prompt, accept));
    }
    return dialog;
}

QWidget *OpenPanel::sheetParent() const
{
    return m_sheetParent;
}

void OpenPanel::beginSheetModalForWindow(QWidget *window, Completion completion)
{
    start(window, std::move(completion));
}

void OpenPanel::begin(Completion completion)
{
    start(nullptr, std::move(completion));
}

void OpenPanel::start(QWidget *sheetParent, Completion completion)
{
    if (m_running) {
        orderFront();
        return;
    }
    m_sheetParent = sheetParent;
    m_running = true;
    m_urls.clear();
    m_completion = std::move(completion);
    if (const auto &present = openPresenter()) {
        present(this);
        return;
    }
    m_dialog = makeDialog();
    m_dialog->show();
    orderFront();
}

void OpenPanel::orderFront()
{
    if (!m_dialog)
        return;
    m_dialog->raise();
    m_dialog->activateWindow();
}

void OpenPanel::finish(int response, const QList<QUrl> &urls)
{
    if (!m_running)
        return;
    m_running = false;
    m_urls = response == ModalResponseOK ? urls : QList<QUrl>();
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (completion)
        completion(response, m_urls);
}

} // namespace platform::ui
