#pragma once

#include "platform/ui/image_object.h"

#include <initializer_list>

// The toolbar and menu artwork of the drive area's transfer lists: the first of `names` found
// among the "storage" icons, sized side × side; a null image when none exists.
platform::ui::Image AFTransferListStorageIcon(std::initializer_list<const char *> names, qreal side = 16);
// The desktop's icon for a file type: the folder image for "folder", a document for none; never
// a null image.
platform::ui::Image AFTransferListFileIcon(const QString &extension);
