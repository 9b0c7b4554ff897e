#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QFileDialog;
class QWidget;

namespace platform::ui {

// An open panel in the manner of NSOpenPanel: chooses existing local files, folders or both, one
// or several. begin() shows it without a parent window (not modal) and returns at once; the
// completion gets the response (ModalResponseOK or ModalResponseCancel) and the chosen items.
// The panel's own texts are set in Chinese, so no text of the toolkit reaches the user.
class OpenPanel : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString prompt = QStringLiteral("打开"); // the confirming button
        bool canChooseFiles = true;
        bool canChooseDirectories = false;
        bool allowsMultipleSelection = false;
        bool canCreateDirectories = false;
        QString directory; // where it starts; the home folder when empty
        QString message;   // what the panel asks for (its accessible description)
        QStringList allowedFileTypes; // extensions without the dot ("torrent"); empty: any file
    };
    using Completion = std::function<void(int response, const QList<QUrl> &urls)>;

    explicit OpenPanel(Options options, QObject *parent = nullptr);
    ~OpenPanel() override;

    const Options &options() const { return m_options; }
    // Shows the panel; the completion runs once, when the user confirms or cancels. Calling it
    // again while the panel is on screen only brings it forward.
    void begin(Completion completion);
    // The same as a sheet on `window`: modal to that window only, closed with it.
    void beginSheetModalForWindow(QWidget *window, Completion completion);
    // The window the panel is a sheet on; nullptr for a free panel.
    QWidget *sheetParent() const;
    // Raises the panel and activates the application.
    void orderFront();
    bool isOnScreen() const { return m_running; }
    QList<QUrl> URLs() const { return m_urls; }
    // Ends the panel as the user would (closes the dialog, runs the completion).
    void finish(int response, const QList<QUrl> &urls);

private:
    void start(QWidget *sheetParent, Completion completion);
    QFileDialog *makeDialog();

    Options m_options;
    Completion m_completion;
    QList<QUrl> m_urls;
    QPointer<QFileDialog> m_dialog;
    QPointer<QWidget> m_sheetParent;
    bool m_running = false;
};

// For tests: while a presenter is installed, begin() shows no dialog and hands the panel to the
// presenter instead, which answers it with finish() at once or later. An empty function restores
// the real dialog.
namespace open_panel_seam {
void setPresenter(std::function<void(OpenPanel *panel)> presenter);
} // namespace open_panel_seam

} // namespace platform::ui
