#pragma once

// What tests need to start from a clean state with the widget-free UI kit's services. Product
// code never calls it.
namespace AFUIKitCoreTestSeams {

// Drops the keyboard shortcut manager and the navigation manager; the next sharedManager() makes
// each afresh (the shortcut table with its defaults, the navigation state from its files).
void resetSharedState();

} // namespace AFUIKitCoreTestSeams
