// How long a status message stays, how a long one is fitted into the 60 cells of row 15, and
// what the row shows.
#include <gtest/gtest.h>

#include <string>

#include "app/status_line.h"
#include "edit/keys.h"
#include "gfx/dialog_glyphs.h"
#include "support/screen_grid.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const StatusClock::time_point T0 = StatusClock::time_point() + std::chrono::hours(1);

TEST(StatusLine, AMessageStaysUntilTheNextKeyAndAnErrorAtLeastTenSeconds) {
    // Events after the post at T0: a key (code) at a time, or a pass at a time; `shown` is
    // whether the message is still there after the last event.
    struct Event {
        bool key;
        StatusClock::duration at;
        int code = 'E';
    };
    const struct {
        const char* name;
        StatusKind kind;
        std::vector<Event> events;
        bool shown;
    } cases[] = {
        {"info, passes only", STATUS_INFO, {{false, seconds(60)}}, true},
        {"info, a key", STATUS_INFO, {{true, milliseconds(10)}, {false, milliseconds(20)}}, false},
        {"info, Shift alone",
         STATUS_INFO,
         {{true, seconds(1), KEY_SHIFT}, {false, seconds(2)}},
         true},
        {"info, Control alone",
         STATUS_INFO,
         {{true, seconds(1), KEY_CONTROL}, {false, seconds(2)}},
         true},
        {"error, key at 1 s, pass at 9.9 s",
         STATUS_ERROR,
         {{true, seconds(1)}, {false, milliseconds(9900)}},
         true},
        {"error, key at 1 s, pass at 10 s",
         STATUS_ERROR,
         {{true, seconds(1)}, {false, seconds(10)}},
         false},
        {"error, no key for a minute", STATUS_ERROR, {{false, seconds(60)}}, true},
        {"error, key at 30 s", STATUS_ERROR, {{true, seconds(30)}, {false, seconds(30)}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMessage status;
        StatusTiming timing;
        expireStatus(status, timing, T0 - seconds(5));
        postStatus(status, c.kind, "something happened");
        expireStatus(status, timing, T0); // the pass that first shows it
        for (const Event& e : c.events) {
            if (e.key)
                noteStatusKey(status, timing, e.code, T0 + e.at);
            else
                expireStatus(status, timing, T0 + e.at);
        }
        EXPECT_EQ(!status.text.empty(), c.shown);
    }
}

TEST(StatusLine, TheKeyThatPostsAMessageDoesNotClearIt) {
    StatusMessage status;
    StatusTiming timing;
    postStatus(status, STATUS_INFO, "old");
    expireStatus(status, timing, T0);
    noteStatusKey(status, timing, KEY_DELETE, T0 + seconds(1)); // the key, before it is handled
    postStatus(status, STATUS_ERROR, "the last measure cannot be deleted");
    expireStatus(status, timing, T0 + seconds(1));
    EXPECT_EQ(status.text, "the last measure cannot be deleted");
    // Ten seconds from when it showed, and a key after it.
    noteStatusKey(status, timing, 'E', T0 + seconds(2));
    expireStatus(status, timing, T0 + seconds(10));
    EXPECT_FALSE(status.text.empty());
    expireStatus(status, timing, T0 + seconds(11));
    EXPECT_TRUE(status.text.empty());
}

TEST(StatusLine, ALongPathIsShortenedFromItsStart) {
    const std::string folder = "/home/someone/music/projects/2024/a-long-folder-name/";
    const struct {
        std::string before, path, after, want;
    } cases[] = {
        {"saved ", "/tmp/a.ptf", "", "saved /tmp/a.ptf"},
        {"saved ", folder + "final.ptf", "", "saved ..." + (folder + "final.ptf").substr(11)},
        {"cannot save ", folder + "x.ptf", ": Permission denied",
         "cannot save ..." + (folder + "x.ptf").substr(32) + ": Permission denied"},
        // UTF-8 is cut between characters: each of these takes one cell.
        {"saved ", "/" + std::string(30, 'a') + std::string(20, 'x') + "\xc3\xbc\xc3\xbc.ptf", "",
         "saved ..." + std::string(25, 'a') + std::string(20, 'x') + "\xc3\xbc\xc3\xbc.ptf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        StatusMessage status;
        postStatusAbout(status, STATUS_INFO, c.before, c.path, c.after);
        EXPECT_EQ(status.text, c.before + c.path + c.after) << "the whole text is kept";
        const std::string shown = statusLineText(status, nullptr);
        EXPECT_EQ(shown, c.want);
        EXPECT_LE(dialogTextCells(shown), STATUS_CELLS);
    }
    // A reason too long to leave room for the path: the path keeps its last 12 cells, and the
    // line is cut at its end when drawn.
    StatusMessage status;
    const std::string reason = ": " + std::string(70, 'r');
    postStatusAbout(status, STATUS_ERROR, "cannot save ", "/x.ptf", reason);
    EXPECT_EQ(statusLineText(status, nullptr), status.text);
    postStatusAbout(status, STATUS_ERROR, "cannot save ", folder + "song.ptf", reason);
    EXPECT_EQ(statusLineText(status, nullptr), "cannot save ...ame/song.ptf" + reason);
}

TEST(StatusLine, RowFifteenShowsTheMessageInItsColourOrStaysBlack) {
    TestScreen screen;
    StatusMessage status;
    drawStatusLine(screen.canvas, status);
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 0, 240, 639, 255, 0), 640 * 16)
        << "no message: the row stays black, the menu column untouched";

    postStatus(status, STATUS_ERROR, "cannot load x.ptf: not a song file");
    drawStatusLine(screen.canvas, status);
    EXPECT_TRUE(showsText(screen.grid(), 15, 0, "cannot load x.ptf", STATUS_ERROR_FG, 0));
    postStatus(status, STATUS_INFO, "saved x.ptf");
    drawStatusLine(screen.canvas, status);
    EXPECT_TRUE(showsText(screen.grid(), 15, 0, "saved x.ptf", STATUS_INFO_FG, 0));
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 11 * 8, 240, 479, 255, 0),
              (60 - 11) * 8 * 16)
        << "the rest of the old message is gone";
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 480, 240, 639, 255, 0), 160 * 16);

    status.text.clear();
    drawStatusLine(screen.canvas, status);
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 0, 240, 639, 255, 0), 640 * 16);
}

} // namespace
