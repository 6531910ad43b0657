#pragma once

namespace velk {

// Loads Qt's own Simplified Chinese texts (确定, 是, 否, 取消, the file dialog, the command-line
// parser's complaints) into the running application, whatever the environment's locale; false
// where the translation is not installed. Qt Core only, so velkadm loads it too.
bool installQtChinese();

} // namespace velk
