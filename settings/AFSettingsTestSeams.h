#pragma once

// What tests need to start from the state of a new process with the settings engine. Product code
// never calls it.
namespace AFSettingsTestSeams {

// Drops the upgrade manager; the next use makes a new one.
void resetSharedState();

} // namespace AFSettingsTestSeams
