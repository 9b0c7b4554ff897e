#pragma once

#include <QApplication>
#include <QString>

namespace platform::ui::detail {

// Makes a filter of the given type, named `name`, a child of the application and the filter of
// all its events; nothing when there is no QApplication or one of that type and name is there.
// Returns the new filter, or nullptr.
template <typename Filter>
Filter *installApplicationFilter(const QString &name)
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!application || application->findChild<Filter *>(name, Qt::FindDirectChildrenOnly))
        return nullptr;
    auto *filter = new Filter(application);
    filter->setObjectName(name);
    application->installEventFilter(filter);
    return filter;
}

} // namespace platform::ui::detail
