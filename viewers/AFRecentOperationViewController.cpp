#include "viewers/AFRecentOperationViewController.h"

AFRecentOperationViewController::AFRecentOperationViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("recentOperationView"), parent)
{
}
