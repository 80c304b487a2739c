// kopa-cli frame OUT.png [SONG.ptf [--sample N]]: the screen as it looks at start, or right
// after loading a song, as a 640 x 400 PNG ("-": the standard output). It is a replay of no
// keys, so it shows whatever the program's screen shows. With --sample, the screen while the
// song plays from its start, at sample N of the playback (what the video's frames show).
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/session.h"
#include "tools/song_playing.h"

namespace {

int runFrame(const std::vector<std::string>& args) {
    std::vector<std::string> words;
    long long sample = -1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--sample" && i + 1 < args.size()) {
            char* end = nullptr;
            sample = std::strtoll(args[++i].c_str(), &end, 10);
            if (args[i].empty() || *end != '\0' || sample < 0) {
                cliError("frame: --sample wants a sample number from 0, not '" + args[i] + "'");
                return 2;
            }
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return cliUsageError("frame");
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.empty() || words.size() > 2 || (sample >= 0 && words.size() != 2))
        return cliUsageError("frame");
    const OutputTarget out = cliOutput(words[0]);
    if (!cliOutputUsable(out, "PNG data")) return 1;

    if (sample >= 0) {
        std::vector<uint32_t> shown;
        const bool played = playSongScreens(
            words[1], sample + 1, [sample](int64_t k) { return k == 0 ? sample : sample + 1; },
            [&shown](int64_t, const std::vector<uint32_t>& pixels) {
                shown = pixels;
                return true;
            });
        if (!played) return 1;
        return writeFramePng(out, shown) ? 0 : 1;
    }
    SessionOptions options;
    if (words.size() == 2) options.load = words[1];
    options.showLoadMessage = false;
    CliSession session(options);
    if (!session.run(Script{})) return 1;
    return writeFramePng(out, session.lastFrame()) ? 0 : 1;
}

const CliRegistrar registered{{"frame", "frame OUT.png [SONG.ptf [--sample N]]",
                               "write the start screen, or the screen with a song loaded (at "
                               "sample N of its playback), as PNG (- for standard output)",
                               runFrame}};

} // namespace
