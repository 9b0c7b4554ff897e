#pragma once

#include "ui/AFPageViewController.h"

// The native social page: community topics and chat contacts.
class AFSocialMainViewController : public AFPageViewController {
    Q_OBJECT
public:
    explicit AFSocialMainViewController(QObject *parent = nullptr);
};
