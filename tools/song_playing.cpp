/*
 * Builds the whole script first and only then runs a session on it, whose capture callback passes
 * the screens on to `frame`, numbered in the order of the Capture items.
 */
#include "tools/song_playing.h"

#include "edit/keys.h"
#include "tools/session.h"

bool playSongScreens(const std::string& songPath, int64_t samples,
                     const std::function<int64_t(int64_t k)>& at,
                     const std::function<bool(int64_t k, const std::vector<uint32_t>&)>& frame) {
    SessionOptions options;
    options.load = songPath;
    options.showLoadMessage = false;
    int64_t captured = 0;
    bool stopped = false;
    options.onCapture = [&](const std::vector<uint32_t>& pixels) {
        // Once `frame` has answered false it is not called again, though the session still plays
        // the script to its end.
        if (!stopped && !frame(captured, pixels)) stopped = true;
        ++captured;
    };
    Script script;
    std::vector<ScriptItem>& items = script.items;
    items.emplace_back(ItemKind::Press, KEY_F2);
    int64_t pulled = 0;
    for (int64_t k = 0; k == 0 || at(k) < samples; ++k) {
        const int64_t target = at(k);
        // Waits are differences: at() giving 0, 735, 1470 makes no wait, then 735 twice.
        if (target > pulled) {
            items.emplace_back(ItemKind::Wait, static_cast<uint32_t>(target - pulled));
            pulled = target;
        }
        items.emplace_back(ItemKind::Capture);
    }
    CliSession session(options);
    return session.run(script) && !stopped;
}
