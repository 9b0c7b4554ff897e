#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// A controller of one page view, made on the first call of view(). The view goes into the
// window's widget tree and belongs to it there; a view that was never placed, or was taken out
// again, goes with its controller.
class AFPageViewController : public QObject {
    Q_OBJECT
public:
    ~AFPageViewController() override;

    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }

protected:
    // `objectName` names the view, so that tests and the window find it.
    explicit AFPageViewController(const QString &objectName, QObject *parent = nullptr);
    // Fills a new view; by default it stays empty.
    virtual void loadView(QWidget *view);

private:
    QString m_objectName;
    QPointer<QWidget> m_view;
};
