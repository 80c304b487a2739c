// How long a status message stays, how a long one is fitted into the 60 cells of row 15, and
// what the row shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/status_line.h"
#include "edit/keys.h"
#include "gfx/dialog_glyphs.h"
#include "support/dialog_text.h"
#include "support/screen_grid.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// One hour past the clock's epoch, so T0 - seconds(5) below is still later than a default-made
// time point.
const StatusClock::time_point T0 = StatusClock::time_point() + std::chrono::hours(1);

// Appends whole strings, so a character of several bytes can be repeated, which std::string(n, c)
// cannot do. Zero or fewer times gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// The cases pin two conditions. An info message needs only a key, and Shift or Control alone does
// not count as one. An error needs a key and ten seconds on the screen: a key at 1 s is remembered
// and takes effect at the 10 s pass without a second key, while a minute without a key clears
// nothing.
TEST(StatusLine, AMessageStaysUntilTheNextKeyAndAnErrorAtLeastTenSeconds) {
    // Events after the post at T0: a key (code) at a time, or a pass at a time; `shown` is
    // whether the message is still there after the last event.
    struct Event {
        bool key;
        // Counted from T0, not from the event before.
        StatusClock::duration at;
        // Read only for key events; an ordinary key unless the case names a modifier.
        int code = 'E';
    };
    // Each list ends with a pass, so `shown` is judged after expireStatus has had its chance to
    // clear.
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
        // An empty pass before the post. If an error's ten seconds were counted from here, the
        // pass at 9.9 s would come 14.9 s later and wrongly clear it.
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

// The order here is that of a real key press: the key is noted first, then its handling posts the
// message, then a pass runs. The noted key must count against the old message only.
TEST(StatusLine, TheKeyThatPostsAMessageDoesNotClearIt) {
    StatusMessage status;
    StatusTiming timing;
    postStatus(status, STATUS_INFO, "old");
    expireStatus(status, timing, T0);
    noteStatusKey(status, timing, KEY_DELETE, T0 + seconds(1)); // the key, before it is handled
    postStatus(status, STATUS_ERROR, "the last measure cannot be deleted");
    // This pass is the first to show the error, so its ten seconds start at T0 + 1 s. A key still
    // held against it from before the post would show up later as too early a clearing.
    expireStatus(status, timing, T0 + seconds(1));
    EXPECT_EQ(status.text, "the last measure cannot be deleted");
    // Ten seconds from when it showed, and a key after it.
    noteStatusKey(status, timing, 'E', T0 + seconds(2));
    // Nine seconds after the error showed. Counting from T0, when the old message showed, would
    // already make ten and clear it.
    expireStatus(status, timing, T0 + seconds(10));
    EXPECT_FALSE(status.text.empty());
    expireStatus(status, timing, T0 + seconds(11));
    EXPECT_TRUE(status.text.empty());
}

// What a long message looks like on screen: the file's name gives way first (folders, then the
// base name alone, then the base name cut from its start), the reason never; more rows only when
// that is not enough.
TEST(StatusLine, TheReasonShowsWholeAndTheNameGivesWayFirst) {
    // Ends in a slash, so it serves both as the front of a file's path and, alone, as the path of
    // a folder.
    const std::string folder = "/home/someone/music/projects/2024/a-long-folder-name/";
    const std::string longBase = "a-very-long-file-name-for-a-song-of-mine.ptf";
    // Without its colon and space the reason is 78 cells long, so no shortening of the name can
    // bring it into one row of 60.
    const std::string count = ": measure count 2147483647 needs at least 6442450941 bytes, the "
                              "file has 12 left";
    const std::string tooLong = ": the song is too long for a WAV file: 54 h 6 min, 4294967296 "
                                "samples where the format holds at most 4294967251";
    // Worked widths: "saved " and a path of 54 make exactly 60. With final.ptf in the long folder
    // the line is 68; dropping /home still leaves 66 with the dots, dropping /home/someone leaves
    // 58. For "cannot save " (12) and ": Permission denied" (19) the name has 29 cells: three dots
    // and its last 26 characters.
    const struct {
        const char* name;
        std::string before, path, after;
        std::vector<std::string> rows;
    } cases[] = {
        {"fits", "saved ", "/tmp/a.ptf", "", {"saved /tmp/a.ptf"}},
        {"fits exactly",
         "saved ",
         "/" + std::string(53, 'a'),
         "",
         {"saved /" + std::string(53, 'a')}},
        {"first folders left out",
         "saved ",
         folder + "final.ptf",
         "",
         {"saved .../music/projects/2024/a-long-folder-name/final.ptf"}},
        {"the base name alone",
         "cannot load ",
         "/home/someone/songs/bad.ptf",
         ": name length -880397316 is not positive",
         {"cannot load bad.ptf: name length -880397316 is not positive"}},
        {"the base name cut from its start",
         "cannot save ",
         "/tmp/" + longBase,
         ": Permission denied",
         {"cannot save ...ame-for-a-song-of-mine.ptf: Permission denied"}},
        {"a relative name is its own base name",
         "cannot save ",
         longBase,
         ": Permission denied",
         {"cannot save ...ame-for-a-song-of-mine.ptf: Permission denied"}},
        {"a folder keeps its slash",
         "cannot save ",
         folder,
         ": is a folder",
         {"cannot save .../2024/a-long-folder-name/: is a folder"}},
        // Each "\xc3\xbc" one cell; the cut never splits one.
        {"UTF-8 cut between characters",
         "cannot save ",
         "/x/" + repeated("\xc3\xbc", 30) + ".ptf",
         ": Permission denied",
         {"cannot save ..." + repeated("\xc3\xbc", 22) + ".ptf: Permission denied"}},
        // Two rows, where the name may be longer than one row would leave it.
        {"two rows: the reason does not fit one even with the shortest name",
         "cannot load ",
         folder + "song.ptf",
         count,
         {"cannot load song.ptf: measure count 2147483647 needs at",
          "least 6442450941 bytes, the file has 12 left"}},
        {"two rows with a shorter reason keep the name whole",
         "cannot load ",
         "/t/" + longBase,
         ": name length 8 is longer than the rest of the file",
         {"cannot load /t/a-very-long-file-name-for-a-song-of-mine.ptf:",
          "name length 8 is longer than the rest of the file"}},
        {"three rows for the longest reason",
         "cannot export ",
         folder + longBase,
         tooLong,
         {"cannot export a-very-long-file-name-for-a-song-of-mine.ptf:",
          "the song is too long for a WAV file: 54 h 6 min, 4294967296",
          "samples where the format holds at most 4294967251"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusMessage status;
        postStatusAbout(status, STATUS_ERROR, c.before, c.path, c.after);
        EXPECT_EQ(status.text, c.before + c.path + c.after) << "the whole text is kept";
        const std::vector<std::string> rows = statusLineRows(status, nullptr);
        EXPECT_EQ(rows, c.rows);
        std::string joined;
        for (const std::string& row : rows) {
            // Cells, not bytes: the row with 22 two-byte characters is 60 cells wide but 82 bytes
            // long.
            EXPECT_LE(dialogTextCells(row), STATUS_CELLS) << row;
            // Wrapping drops the space at a break, so one is put back to make the reason
            // searchable as a single string.
            joined += row + " ";
        }
        // substr(2) skips the colon and space, since a row may break right after the colon. On an
        // empty reason it would throw std::out_of_range.
        if (!c.after.empty()) {
            EXPECT_NE(joined.find(c.after.substr(2)), std::string::npos);
        }
    }
}

// The space at a break belongs to neither row. A word that does not fit moves down whole, and only
// one longer than 60 cells is split: 70 letters after "word " leave the first row short, then fill
// 60 and 10.
TEST(StatusLine, AMessageWithoutANameBreaksBetweenWords) {
    const struct {
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {"", {}},
        {"follow on", {"follow on"}},
        {std::string(59, 'a') + " b", {std::string(59, 'a'), "b"}},
        {std::string(60, 'a') + " b", {std::string(60, 'a'), "b"}},
        {std::string(61, 'a'), {std::string(60, 'a'), "a"}},
        {"word " + std::string(70, 'w'), {"word", std::string(60, 'w'), std::string(10, 'w')}},
        // More than the rows hold: the last row keeps the rest and is cut when drawn.
        {std::string(200, 'z'), {std::string(60, 'z'), std::string(60, 'z'), std::string(80, 'z')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StatusMessage status;
        postStatus(status, STATUS_INFO, c.text);
        EXPECT_EQ(statusLineRows(status, nullptr), c.rows);
    }
}

TEST(StatusLine, RowFifteenShowsTheMessageInItsColourOrStaysBlack) {
    TestScreen screen;
    StatusMessage status;
    drawStatusLine(screen.canvas, status);
    // Both corners are inclusive: row 15 is y 240 to 255, 16 lines of 640 pixels.
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 0, 240, 639, 255, 0), 640 * 16)
        << "no message: the row stays black, the menu column untouched";

    postStatus(status, STATUS_ERROR, "cannot load x.ptf: not a song file");
    drawStatusLine(screen.canvas, status);
    EXPECT_TRUE(showsText(screen.grid(), 15, 0, "cannot load x.ptf", STATUS_ERROR_FG, 0));
    postStatus(status, STATUS_INFO, "saved x.ptf");
    drawStatusLine(screen.canvas, status);
    EXPECT_TRUE(showsText(screen.grid(), 15, 0, "saved x.ptf", STATUS_INFO_FG, 0));
    // "saved x.ptf" is 11 cells of 8 pixels, so from x = 88 to 479 nothing of the longer error may
    // remain.
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 11 * 8, 240, 479, 255, 0),
              (60 - 11) * 8 * 16)
        << "the rest of the old message is gone";
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 480, 240, 639, 255, 0), 160 * 16);

    // An emptied message must still be drawn, because that is what turns the row black again.
    status.text.clear();
    drawStatusLine(screen.canvas, status);
    EXPECT_EQ(countPixels(*screen.frame, screen.palette, 0, 240, 639, 255, 0), 640 * 16);
}

// Rows below 15 are drawn only while a message needs them, over columns 0 to 59.
TEST(StatusLine, ALongMessageTakesTheRowsBelow) {
    TestScreen screen;
    // Fills rows 16 and 17 over all 80 columns, so that drawing or clearing there changes pixels.
    for (int row = 16; row < 18; ++row)
        drawDialogText(screen.canvas, row, 0, std::string(80, '#'), 80, 15, 1);
    // Copies the pixels of a run of cells, 8 wide and 16 high, line by line. Two copies can be
    // compared when they span the same number of cells.
    const auto pixels = [&](int row, int column, int cells) {
        std::vector<uint32_t> all;
        for (int y = row * 16; y < row * 16 + 16; ++y)
            for (int x = column * 8; x < (column + cells) * 8; ++x)
                all.push_back(screen.frame->at(x, y));
        return all;
    };
    // Taken before the first status is drawn, as the state to compare with.
    const std::vector<uint32_t> row16 = pixels(16, 0, 80), row17 = pixels(17, 0, 80);
    StatusMessage status;
    postStatus(status, STATUS_INFO, "short");
    drawStatusLine(screen.canvas, status);
    EXPECT_EQ(pixels(16, 0, 80), row16);

    // The text is 66 cells, and 63 with the base name alone. One row would leave the name 60 - 12
    // - 40 = 8 cells, so a second row is used and the name stays whole.
    postStatusAbout(status, STATUS_ERROR, "cannot load ", "/x/garbage.ptf",
                    ": name length -272716322 is not positive");
    drawStatusLine(screen.canvas, status);
    EXPECT_EQ(readDialogText(*screen.frame, 15, 0, 60),
              asReadBack("cannot load /x/garbage.ptf: name length -272716322 is not   "));
    // The 52 spaces matter: the short second row is cleared to its full 60 cells, covering the
    // marks drawn before.
    EXPECT_EQ(readDialogText(*screen.frame, 16, 0, 60), "positive" + std::string(52, ' '));
    EXPECT_EQ(screen.colourAt(59 * 8 + 4, 16 * 16 + 8), 0) << "on black to column 59";
    // Rows 16 and 17 began alike, so row 17 stands in for the old content here. That holds only
    // together with the next check, that row 17 is unchanged.
    EXPECT_EQ(pixels(16, 60, 20), pixels(17, 60, 20)) << "the menu column's part is left alone";
    EXPECT_EQ(pixels(17, 0, 80), row17) << "row 17 is not needed";
}

} // namespace
