#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>



// The help and feedback window ("帮助与反馈").
class AFHelpWindowController : public QObject {
    Q_OBJECT
public:
    explicit AFHelpWindowController(QObject *parent = nullptr);
    ~AFHelpWindowController() override;

    QWidget *window() const { return m_window; }
    void showWindow(QObject *sender = nullptr);

private:
    QPointer<QWidget> m_window;
};
