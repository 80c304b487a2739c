// Text from files and users on its way to a person: song names and paths can hold anything. A
// control character in them could move a terminal's cursor, clear its screen, set a window's
// title or split one line of output into two; a bidirectional override can make "evil\u202Efdp.wav"
// read as "evilvaw.pdf", and an invisible character can make two different names look alike.
// Every place that shows a name (console lines, the window title, the status line) passes it
// through consoleText.
#pragma once

#include <string>
#include <string_view>

// `text` with every such character replaced by '?': C0 controls and DEL, the C1 controls
// (U+0080 to U+009F, which some terminals obey in UTF-8 too), bytes that are not part of valid
// UTF-8 (a lone 0x9B is CSI to an 8-bit terminal), the bidirectional controls (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069), the zero-width and invisible characters (U+200B
// to U+200D, U+2060 to U+2064, U+FEFF), the line and paragraph separators (U+2028, U+2029) and
// the deprecated format characters U+206A to U+206F. Other UTF-8 text is kept as it is.
std::string consoleText(std::string_view text);
