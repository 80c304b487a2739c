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
        if (!stopped && !frame(captured, pixels)) stopped = true;
        ++captured;
    };
    std::vector<ScriptItem> items;
    const auto item = [](ItemKind kind) {
        ScriptItem made;
        made.kind = kind;
        return made;
    };
    ScriptItem play = item(ItemKind::Press);
    play.key = KEY_F2;
    items.push_back(play);
    int64_t pulled = 0;
    for (int64_t k = 0; k == 0 || at(k) < samples; ++k) {
        const int64_t target = at(k);
        if (target > pulled) {
            ScriptItem wait = item(ItemKind::Wait);
            wait.frames = static_cast<unsigned long>(target - pulled);
            items.push_back(wait);
            pulled = target;
        }
        items.push_back(item(ItemKind::Capture));
    }
    CliSession session(options);
    return session.run(items) && !stopped;
}
