#include "share/windows/AFFamilyShareViewController.h"

AFFamilyShareViewController::AFFamilyShareViewController() : AFPageViewController(QStringLiteral("familyShareView")) {}

AFFamilyShareViewController *AFFamilyShareViewController::familyShareViewController()
{
    return new AFFamilyShareViewController;
}
