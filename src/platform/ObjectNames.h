#pragma once

#include <QObject>

#include <initializer_list>
#include <utility>

namespace platform
{

// Gives each control its Qt object name, so tests and style sheets find it by
// the same name the code uses.
inline void setObjectNames(std::initializer_list<std::pair<QObject*, const char*>> named)
{
    for (const auto& [object, name] : named)
        object->setObjectName(QLatin1String(name));
}

} // namespace platform
