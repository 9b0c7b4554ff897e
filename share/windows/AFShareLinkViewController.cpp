#include "share/windows/AFShareLinkViewController.h"

AFShareLinkViewController::AFShareLinkViewController() : AFPageViewController(QStringLiteral("shareLinkView")) {}

AFShareLinkViewController *AFShareLinkViewController::shareLinkViewController() { return new AFShareLinkViewController; }
