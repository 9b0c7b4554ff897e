#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>



// The chat window. The window is made with the controller and kept for reuse; each
// showChatWindow() shows it again and makes it the key window.
class AFChatWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFChatWindowController(QObject *parent = nullptr);
    ~AFChatWindowController() override;

    QWidget *window() const { return m_window; }
    void showChatWindow();

private:
    QPointer<QWidget> m_window;
};
