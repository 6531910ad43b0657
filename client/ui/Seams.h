#pragma once

#include "FileChooser.h"
#include "MessageBoxes.h"
#include "Shell.h"

namespace velk {

// Everything of the desktop that the client's windows reach through a replaceable seam.
struct Seams
{
    MessageBoxes& messages;
    Shell& shell;
    FileChooser& files;
};

} // namespace velk
