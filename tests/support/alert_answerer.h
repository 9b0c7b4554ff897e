#pragma once

// Header only: the test binary links the platform's UI layer.
#include "platform/ui/alert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace tests {

// Answers every alert or sheet that shows up with the button titled `button` (the first button
// when empty) and keeps "message|informative" of each.
class AlertAnswerer {
public:
    explicit AlertAnswerer(QString button = {}) : m_button(std::move(button))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answer(); });
        m_timer.start(10);
    }
    QStringList shown;

    // Sees each alert first (a dialog with fields of its own, say): it may answer the alert
    // itself, leave it for a later look, or let the answerer press its button as usual.
    enum class Handling { AsUsual, Answered, Later };
    std::function<Handling(QMessageBox *box)> handler;

private:
    void answer()
    {
        QMessageBox *box = platform::ui::currentAlertDialog();
        if (!box)
            return;
        if (handler) {
            if (const Handling handling = handler(box); handling != Handling::AsUsual)
                return;
        }
        shown << box->text() + QLatin1Char('|') + box->informativeText();
        QAbstractButton *chosen = box->buttons().value(0);
        for (QAbstractButton *candidate : box->buttons())
            if (!m_button.isEmpty() && candidate->text() == m_button)
                chosen = candidate;
        if (chosen)
            chosen->click();
    }
    QString m_button;
    QTimer m_timer;
};

} // namespace tests
