// kopa-cli frame OUT.png [SONG.ptf]: the screen as it looks at start, or right after loading a
// song, as a 640 x 400 PNG ("-": the standard output). It is a replay of no keys, so it shows
// whatever the program's screen shows.
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/session.h"

namespace {

int runFrame(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return cliUsageError("frame");
    const OutputTarget out = cliOutput(args[0]);
    if (!cliOutputUsable(out, "PNG data")) return 1;

    SessionOptions options;
    if (args.size() == 2) options.load = args[1];
    options.showLoadMessage = false;
    CliSession session(options);
    if (!session.run({})) return 1;
    return writeFramePng(out, session.lastFrame()) ? 0 : 1;
}

const CliRegistrar registered{{"frame", "frame OUT.png [SONG.ptf]",
                               "write the start screen, or the screen with a song loaded, as PNG "
                               "(- for standard output)",
                               runFrame}};

} // namespace
