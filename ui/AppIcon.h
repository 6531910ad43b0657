#pragma once

#include <QIcon>

namespace velk {

// The client's icon, drawn rather than shipped: a sealed document in the system's blue.
QIcon appIcon();

} // namespace velk
