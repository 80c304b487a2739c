// kopa-cli frame OUT.png [SONG.ptf]: the screen as it looks at start, or right after loading a
// song, as a 640 x 400 PNG ("-": the standard output).
#include <string>
#include <vector>

#include "app/screen_layout.h"
#include "edit/cursor_values.h"
#include "gfx/png_writer.h"
#include "song/ptf.h"
#include "tools/cli.h"

namespace {

int runFrame(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return cliUsageError("frame");
    const OutputTarget out = cliOutput(args[0]);
    if (!cliOutputUsable(out, "PNG data")) return 1;

    Song song;
    newSong(song);
    if (args.size() == 2) {
        std::string reason;
        if (!loadSong(song, args[1], reason, cliConsoleFor(out))) {
            cliFileError("load", args[1], reason);
            return 1;
        }
    }

    // The cursor as start-up and a load leave it: voice 0, step 0, measure 0, octave 3.
    const CursorValues current = computeCursorValues(song, 0, 0);
    ScreenView view;
    view.songName = song.name;
    view.measureCount = measureCount(song);
    view.measure = &song.measures[0];
    view.currentVolume = current.volume;
    view.currentTempo = current.tempo;

    const auto frame = makeFrameBuffer();
    const Palette palette = makePalette();
    const GlyphMap glyphs = makeGlyphMap();
    Canvas canvas{*frame, palette, glyphs};
    drawScreen(canvas, view);

    std::string reason;
    // The reason names the file already.
    if (!writePng(out, *frame, reason)) {
        cliError("cannot write " + reason);
        return 1;
    }
    return 0;
}

const CliRegistrar registered{{"frame", "frame OUT.png [SONG.ptf]",
                               "write the start screen, or the screen with a song loaded, as PNG "
                               "(- for standard output)",
                               runFrame}};

} // namespace
