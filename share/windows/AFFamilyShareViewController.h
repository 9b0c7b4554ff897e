#pragma once

#include "ui/AFPageViewController.h"

// The family share: the folders shared with the user's family.
class AFFamilyShareViewController : public AFPageViewController {
    Q_OBJECT
public:
    // A new controller each call.
    static AFFamilyShareViewController *familyShareViewController();

private:
    AFFamilyShareViewController();
};
