#pragma once

// What tests need to start from a clean state with the widget-free file actions. Product code
// never calls it.
namespace AFFileActionsCoreTestSeams {

// Drops the secret-space client; the next sharedManager() makes it afresh from the preferences
// and the secret store (and checks a kept token again).
void resetSharedState();

} // namespace AFFileActionsCoreTestSeams
