#pragma once

#include "ui/AFPageViewController.h"

// The user's share links.
class AFShareLinkViewController : public AFPageViewController {
    Q_OBJECT
public:
    // A new controller each call.
    static AFShareLinkViewController *shareLinkViewController();

private:
    AFShareLinkViewController();
};
