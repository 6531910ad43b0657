#pragma once

#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"
#include "ui/Shell.h"

namespace velk {

// Everything of the desktop that the client's windows reach through a replaceable seam.
struct Seams
{
    MessageBoxes& messages;
    Shell& shell;
    FileChooser& files;
};

} // namespace velk
