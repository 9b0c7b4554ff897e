#pragma once

#include "ui/AFPageViewController.h"

#include <memory>

class AFRecentOperationViewController;

class AFRecentOperationViewControllerDelegate {
public:
    virtual ~AFRecentOperationViewControllerDelegate() = default;
    // The user picked a file of the list.
    virtual void recentOperationViewController(AFRecentOperationViewController *controller, const QString &fileId) = 0;
};

// The recent-operations page: the files the user worked on lately.
class AFRecentOperationViewController : public AFPageViewController {
    Q_OBJECT
public:
    explicit AFRecentOperationViewController(QObject *parent = nullptr);

    std::shared_ptr<AFRecentOperationViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AFRecentOperationViewControllerDelegate> &delegate) { m_delegate = delegate; }

private:
    std::weak_ptr<AFRecentOperationViewControllerDelegate> m_delegate;
};
