#pragma once

namespace velk {

// Loads Qt's own Simplified Chinese texts (确定, 是, 否, 取消, the file dialog) into the running
// application, whatever the environment's locale; false where the translation is not installed.
bool installQtChinese();

} // namespace velk
