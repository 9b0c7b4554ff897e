#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QFileDialog;

namespace platform::ui {

// A save panel in the manner of NSSavePanel: asks for the name and place of a new file. begin()
// shows it without a parent window and returns at once; the completion gets the response
// (ModalResponseOK or ModalResponseCancel) and the chosen file. The panel's texts are Chinese,
// and replacing an existing file is confirmed in Chinese too.
class SavePanel : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString prompt = QStringLiteral("存储"); // the confirming button
        QString nameFieldStringValue;            // the proposed file name
        QString directory;                       // where it starts; the home folder when empty
        QStringList allowedFileTypes;            // extensions without the dot; the first is added to a bare name
    };
    using Completion = std::function<void(int response, const QUrl &url)>;

    explicit SavePanel(Options options, QObject *parent = nullptr);
    ~SavePanel() override;

    const Options &options() const { return m_options; }
    // Shows the panel; the completion runs once, when the user confirms or cancels.
    void begin(Completion completion);
    bool isOnScreen() const { return m_running; }
    QUrl URL() const { return m_url; }
    // Ends the panel as the user would (closes the dialog, runs the completion).
    void finish(int response, const QUrl &url);

private:
    QFileDialog *makeDialog();

    Options m_options;
    Completion m_completion;
    QUrl m_url;
    QPointer<QFileDialog> m_dialog;
    bool m_running = false;
};

// For tests: while a presenter is installed, begin() shows no dialog and hands the panel to the
// presenter instead, which answers it with finish() at once or later. An empty function restores
// the real dialog.
namespace save_panel_seam {
void setPresenter(std::function<void(SavePanel *panel)> presenter);
} // namespace save_panel_seam

} // namespace platform::ui
