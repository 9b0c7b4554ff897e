#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>



// A player's window controller: what the application's list of open player windows holds.
class AFPlayerWindowController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AFPlayerWindowController() override;

    // The player window (nullptr once it is gone).
    virtual QWidget *window() const = 0;
};

// Where players register their windows: the application delegate. Players reach it through
// sharedHost(), which the delegate installs when it is created.
class AFPlayerWindowHost {
public:
    virtual ~AFPlayerWindowHost() = default;
    virtual void addPlayerWindow(AFPlayerWindowController *controller) = 0;
    virtual void removePlayerWindow(AFPlayerWindowController *controller) = 0;

    static AFPlayerWindowHost *sharedHost();
    static void setSharedHost(AFPlayerWindowHost *host);
};
