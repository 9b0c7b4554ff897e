#pragma once

#include "model/AFFileNode.h"

#include <functional>

// How the watch pages hand a video over to be opened. The file-open dispatcher lives above this
// folder (it opens this folder's player windows), so the application installs it here at start-up
// (launch/main.cpp); tests install a recorder or the dispatcher itself.
namespace AFWatchFileOpener {

using Opener = std::function<void(const AFFileNodePtr &file)>;

void setOpener(Opener opener);
// Hands `file` to the installed opener; without one the file is only logged.
void openFile(const AFFileNodePtr &file);

} // namespace AFWatchFileOpener
