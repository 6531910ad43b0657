#pragma once

#include "client/ui/FileChooser.h"
#include "client/ui/MessageBoxes.h"
#include "client/ui/Shell.h"

namespace velk {

// Everything of the desktop that the client's windows reach through a replaceable seam.
struct Seams
{
    MessageBoxes& messages;
    Shell& shell;
    FileChooser& files;
};

} // namespace velk
