#pragma once

namespace velk {

// Lets the screen reader read a list panel's rows as a table: rows and columns under the header's
// headings, each row's controls its cells. Installed once, before the first list is made.
void installListAccessibility();

} // namespace velk
