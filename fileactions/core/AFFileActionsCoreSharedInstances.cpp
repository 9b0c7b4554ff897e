/*
 * Holds the shared secret file manager's slot in a function-local static, built on first use, and
 * lets the test reset empty that same slot.
 */
#include "fileactions/core/AFFileActionsCoreSharedInstances_p.h"

#include "fileactions/core/AFFileActionsCoreTestSeams.h"
#include "fileactions/core/AFSecretFileManager.h"

namespace affileactionscore {

AFSharedInstance<AFSecretFileManager> &secretFileManagerInstance()
{
    static AFSharedInstance<AFSecretFileManager> instance;
    return instance;
}

} // namespace affileactionscore

namespace AFFileActionsCoreTestSeams {

void resetSharedState() { affileactionscore::secretFileManagerInstance().reset(); }

} // namespace AFFileActionsCoreTestSeams
