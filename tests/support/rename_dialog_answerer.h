#pragma once

// Header only, for the window tests that rename.
#include "tests/support/alert_answerer.h"

#include <QElapsedTimer>
#include <QLineEdit>

namespace tests {

// Answers the rename dialog once its field shows the selected base name: keeps what it showed,
// types `input` and presses "重命名"; any other alert is answered "确定" and kept in `shown`.
class RenameDialogAnswerer : public tests::AlertAnswerer {
public:
    RenameDialogAnswerer()
    {
        handler = [this](QMessageBox *box) {
            auto *field = box->findChild<QLineEdit *>(QStringLiteral("renameField"));
            return field ? answerRename(box, field) : Handling::AsUsual;
        };
    }
    QString input;
    QString shownBase, selected, prompt;
    QSize fieldSize;
    int dialogs = 0;
    // Runs on each look at a ready dialog before it is answered; false: look again later.
    std::function<bool()> beforeAnswer;

private:
    Handling answerRename(QMessageBox *box, QLineEdit *field)
    {
        // The dialog selects the base once it runs; a dialog that never does is answered anyway
        // after a while, so that the test fails rather than hangs.
        if (!field->hasSelectedText()) {
            if (!m_waiting.isValid())
                m_waiting.start();
            if (m_waiting.elapsed() < 10000)
                return Handling::Later;
        }
        m_waiting.invalidate();
        if (beforeAnswer && !beforeAnswer())
            return Handling::Later;
        ++dialogs;
        shownBase = field->text();
        selected = field->selectedText();
        prompt = box->informativeText();
        fieldSize = field->size();
        field->setText(input);
        for (QAbstractButton *button : box->buttons())
            if (button->text() == QStringLiteral("重命名"))
                button->click();
        return Handling::Answered;
    }
    QElapsedTimer m_waiting;
};

} // namespace tests
