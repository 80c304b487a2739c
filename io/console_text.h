// Text from files and users on its way to a terminal: song names and paths can hold anything,
// and a control character in them could move the cursor, clear the screen or set the window
// title, or split one line of output into two.
#pragma once

#include <string>
#include <string_view>

// `text` with every control character replaced by '?': C0 controls and DEL, the C1 controls
// (U+0080 to U+009F, which some terminals obey in UTF-8 too) and bytes that are not part of
// valid UTF-8 (a lone 0x9B is CSI to an 8-bit terminal). Other UTF-8 text is kept as it is.
std::string consoleText(std::string_view text);
