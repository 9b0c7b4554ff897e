#pragma once

#include "platform/ui/image_object.h"

#include <QString>

// The desktop's own icons in the manner of NSWorkspace's and NSImage's named icons: the icon
// theme's picture for a file type (by the MIME type its extension has), the generic folder and
// the generic documents picture. Each falls back to the widget style's standard icon, so a
// picture is always returned.

namespace platform::ui {

// The icon for files with this extension (given without its dot; empty: a plain file).
Image workspaceIconForFileType(const QString &extension);
// The folder icon.
Image systemFolderImage();
// Several documents (a plain file where the theme has nothing more specific).
Image multipleDocumentsImage();

} // namespace platform::ui
