// The screen while a song plays from its start, as the window shows it: the song loaded (without
// its "loaded" line, as frame draws it), F2 pressed on measure 0, then the offline device's
// callback pulled sample by sample, a pass of the main loop after each chunk, so the playhead,
// the followed measure and the cursor are exactly where the window puts them at that sample.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Calls `frame(k, pixels)` for k = 0, 1, ... with the screen at sample at(k) of the playback,
// while at(k) is below `samples` (at least once, for k = 0). False, with the error line said, when
// the song cannot be loaded or `frame` answers false.
bool playSongScreens(const std::string& songPath, int64_t samples,
                     const std::function<int64_t(int64_t k)>& at,
                     const std::function<bool(int64_t k, const std::vector<uint32_t>&)>& frame);
