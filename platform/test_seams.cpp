/*
 * Forwards each test request to the platform layer's internal hooks for preferences, cookies and
 * the bundle path.
 */
#include "platform/test_seams.h"

#include "platform/shared_state_p.h"

#include <QString>

namespace platform::test_seams {

void resetSharedState()
{
    detail::resetStandardUserDefaults();
    detail::forgetSharedCookies(/*reload=*/false);
    // An empty path is what clears the override.
    detail::setMainBundleOverride(QString());
}

void restartSharedInstances()
{
    detail::resetStandardUserDefaults();
    detail::forgetSharedCookies(/*reload=*/true);
}

void setMainBundlePath(const QString &bundlePath) { detail::setMainBundleOverride(bundlePath); }

} // namespace platform::test_seams
