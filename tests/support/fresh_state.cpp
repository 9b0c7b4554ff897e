#include "tests/support/fresh_state.h"

#include "tests/support/temp_home.h"

#include <QCoreApplication>
#include <QEvent>

namespace tests {

void startLikeNewProcess()
{
    // Work queued by an earlier case (completions, deferred deletes) runs before its objects go.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    resetLinkedSharedState();
    TempHome::reset();
}

} // namespace tests
