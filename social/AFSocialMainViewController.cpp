#include "social/AFSocialMainViewController.h"

AFSocialMainViewController::AFSocialMainViewController(QObject *parent)
    : AFPageViewController(QStringLiteral("socialMainView"), parent)
{
}
