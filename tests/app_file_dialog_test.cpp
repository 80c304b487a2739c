/*
 * Drives the file dialog by key presses and text events over a real temporary folder, then checks
 * its state and what it draws. Most checks of the look go through a snapshot that draws the dialog
 * on a fresh screen and reads text and background colours back from fixed cells, so it must be
 * taken again after further keys. The fixture fills the folder with names that test sorting,
 * filtering and hiding before each test. A derived fixture keeps one screen of its own and also
 * checks that drawing stays inside the panel. The later tests cover the line of export choices,
 * whose format also decides the title, the filter and the file extension.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cctype>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/file_dialog.h"
#include "edit/keys.h"
#include "support/dialog_text.h"
#include "support/screen_grid.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// These two codes stand beside the ones from edit/keys.h. type() uses KEY_MINUS with Shift for "_"
// but sends "-" through KEY_SUBTRACT; KeysTypeTheirCharacters covers both keys in both states.
constexpr int KEY_MINUS = 189;
constexpr int KEY_SLASH = 191;

// Takes capitals A to Z only, because it counts from KEY_A: letter('Q') is KEY_A + 16.
int letter(char upper) {
    return KEY_A + (upper - 'A');
}

// Types `text` the way a user would: Shift for capitals and "_".
void type(FileDialog& dialog, std::string_view text) {
    // A character with no key here fails the test but does not stop the loop. Tests that type the
    // temporary folder's path therefore need that path to hold only letters, digits, "_", "-",
    // ".", "/" and spaces.
    for (char c : text) {
        if (c >= 'a' && c <= 'z')
            dialog.handleKey(KEY_A + (c - 'a'), false);
        else if (c >= 'A' && c <= 'Z')
            dialog.handleKey(KEY_A + (c - 'A'), true);
        else if (c >= '0' && c <= '9')
            dialog.handleKey(KEY_0 + (c - '0'), false);
        else if (c == '_')
            dialog.handleKey(KEY_MINUS, true);
        else if (c == '-')
            dialog.handleKey(KEY_SUBTRACT, false);
        else if (c == '.')
            dialog.handleKey(KEY_PERIOD, false);
        else if (c == '/')
            dialog.handleKey(KEY_SLASH, false);
        else if (c == ' ')
            dialog.handleKey(KEY_SPACE, false);
        else
            ADD_FAILURE() << "cannot type " << c;
    }
}

// Sends fresh presses without Shift and without the repeat flag. Tests that need either call
// handleKey themselves.
void press(FileDialog& dialog, const std::vector<int>& keys) {
    for (int key : keys)
        dialog.handleKey(key, false);
}

std::vector<std::string> names(const FileDialog& dialog) {
    std::vector<std::string> result;
    for (const FileDialogEntry& entry : dialog.entries())
        result.push_back(entry.name);
    return result;
}

// Layout of the drawn dialog, in text cells, and the colours that mark what keys act on.
constexpr int PANEL_X0 = 4 * 8, PANEL_X1 = 76 * 8 - 1, PANEL_Y0 = 2 * 16, PANEL_Y1 = 23 * 16 - 1;
// Cells are 8 pixels wide and 16 high. The list's 12 rows fill rows 6 to 17, which leaves row 18
// between the list and the name.
constexpr int FOLDER_ROW = 3, OPTIONS_ROW = 5, LIST_ROW = 6, NAME_ROW = 19, MESSAGE_ROW = 20;
// Values start 7 cells after the labels, the width of "Folder ". A list row spans columns 6 to 71,
// so the arrow at 73 never overlaps an entry's text.
constexpr int TEXT_COLUMN = 6, VALUE_COLUMN = 13, LIST_CELLS = 66, ARROW_COLUMN = 73;
constexpr int VALUE_CELLS = 61;
// Palette numbers, compared with the colour of a cell's background pixel.
constexpr int SELECTED_BG = 3, CURSOR_BG = 15;

// What the user sees of the dialog, read back from it drawn on a fresh screen.
class Shown {
  public:
    // Draws once, here. Keys sent to the dialog afterwards do not show in this object, so tests
    // build a new one after each press they want to see.
    explicit Shown(const FileDialog& dialog) { dialog.draw(screen_.canvas); }

    // The name field: the cells before the cursor.
    std::string name() const {
        // The cursor's cell marks the end of the name, so trailing spaces in a name are kept. For
        // "b.ptf" the scan stops at column 18 and five cells are read. Without a cursor cell the
        // whole field is returned.
        int cursor = VALUE_COLUMN;
        while (cursor < VALUE_COLUMN + VALUE_CELLS && background(NAME_ROW, cursor) != CURSOR_BG)
            ++cursor;
        return text(NAME_ROW, VALUE_COLUMN, cursor - VALUE_COLUMN);
    }
    // The proposed name stands on the selection colour until it is typed over or kept.
    bool nameSelected() const { return background(NAME_ROW, VALUE_COLUMN) == SELECTED_BG; }
    // The list row on the selection colour ("" when none is), and the top row, as drawn.
    std::string highlightedEntry() const {
        // The text is taken as drawn, so a folder comes back with its slash, as "beta/", unlike
        // the plain name in entries().
        for (int row = LIST_ROW; row < LIST_ROW + FileDialog::LIST_ROWS; ++row)
            if (background(row, TEXT_COLUMN) == SELECTED_BG) return listRow(row);
        return "";
    }
    // Shows how far the list has scrolled, judged from the picture and not from the dialog's own
    // counters.
    std::string topEntry() const { return listRow(LIST_ROW); }
    bool asksOverwrite() const { return text(MESSAGE_ROW, TEXT_COLUMN, 15) == "Overwrite? y/n "; }
    // The line of choices with the one that takes the keys in brackets.
    std::string choices() const {
        // A bracket is added wherever the background changes between one cell and the next, so
        // "[4]" also proves that the marking covers exactly that one choice and not the blanks
        // around it.
        std::string line;
        bool marked = false;
        for (int column = VALUE_COLUMN; column < VALUE_COLUMN + VALUE_CELLS; ++column) {
            const bool selected = background(OPTIONS_ROW, column) == SELECTED_BG;
            if (selected != marked) line += selected ? "[" : "]";
            marked = selected;
            line += text(OPTIONS_ROW, column, 1);
        }
        // Closes a marking that reaches the last cell of the field, where no later cell shows the
        // change back.
        if (marked) line += "]";
        return trimmed(line);
    }

  private:
    int background(int row, int column) const {
        return screen_.colourAt(column * 8 + 7, row * 16); // glyphs leave this pixel blank
    }
    std::string text(int row, int column, int length) const {
        return readDialogText(*screen_.frame, row, column, length);
    }
    std::string listRow(int row) const { return trimmed(text(row, TEXT_COLUMN, LIST_CELLS)); }
    static std::string trimmed(std::string line) {
        // For a blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the erase
        // empties the whole string instead of failing.
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }

    TestScreen screen_;
};

// root/
//   Alpha/inner.ptf  beta/  zeta/  .hidden/  many/f00.ptf ... f29.ptf
//   A.ptf  b.ptf  c.PTF  x_(1).ptf  notes.txt  song.wav  .secret.ptf
class FileDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        // The folders come first, since opening a file for writing does not create its parent
        // folder. The hidden folder and the hidden file below must never appear in a list.
        for (const char* folder : {"Alpha", "beta", "zeta", ".hidden", "many"})
            fs::create_directory(root / folder);
        for (const char* file : {"Alpha/inner.ptf", "A.ptf", "b.ptf", "c.PTF", "x_(1).ptf",
                                 "notes.txt", "song.wav", ".secret.ptf"})
            makeFile(root / file);
        // The leading zero makes the order by name the same as the order by number, so the tests
        // can work out an entry's place from its name: f00.ptf follows "..", and f29.ptf is last.
        for (int i = 0; i < 30; ++i) {
            const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".ptf";
            makeFile(root / "many" / name);
        }
    }

    // The stream is a temporary and closes at the end of the statement, so the file is on disk
    // when this returns.
    static void makeFile(const fs::path& path) { std::ofstream(path) << "x"; }
    std::string at(const fs::path& relative) const { return (root / relative).string(); }

    // Must stay declared before root: members are initialised in the order of declaration, and
    // root takes its value from temp.
    TempFolder temp{"kopa-dialog"};
    const fs::path root = temp.path();
};

TEST_F(FileDialogTest, ListsFoldersFirstThenFilesOfTheFilterSorted) {
    // "Alpha" before "beta" and "A.ptf" before "b.ptf" before "c.PTF" show an order that does not
    // put capitals first as a group. The upper-case ending also has to pass the filter.
    const std::vector<std::string> folders = {"..", "Alpha", "beta", "many", "zeta"};
    const struct {
        FileDialogKind kind;
        std::vector<std::string> files;
    } cases[] = {
        {FileDialogKind::Load, {"A.ptf", "b.ptf", "c.PTF", "x_(1).ptf"}},
        {FileDialogKind::Save, {"A.ptf", "b.ptf", "c.PTF", "x_(1).ptf"}},
        {FileDialogKind::Export, {"song.wav"}},
    };
    for (const auto& c : cases) {
        FileDialog dialog(c.kind, root.string(), "");
        std::vector<std::string> expected = folders;
        expected.insert(expected.end(), c.files.begin(), c.files.end());
        EXPECT_EQ(names(dialog), expected);
        // Folders and files must not mix: the first five entries are folders and the rest are
        // files, whatever the kind of dialog.
        for (std::size_t i = 0; i < dialog.entries().size(); ++i)
            EXPECT_EQ(dialog.entries()[i].isFolder, i < folders.size()) << i;
        EXPECT_EQ(Shown(dialog).highlightedEntry(), "");
        EXPECT_FALSE(dialog.finished());
    }
}

TEST_F(FileDialogTest, StartsInTheGivenFolderWithTheProposedNameSelected) {
    // The slash at the end of the start folder must not remain in folder(). Since "b.ptf" exists,
    // the proposed name also highlights its row in the list.
    FileDialog dialog(FileDialogKind::Save, root.string() + "/", "b.ptf");
    EXPECT_EQ(dialog.folder(), root.string());
    const Shown shown(dialog);
    EXPECT_EQ(shown.name(), "b.ptf");
    EXPECT_EQ(shown.highlightedEntry(), "b.ptf");

    // An empty start folder and a missing one both fall back to the current folder rather than
    // leave the dialog without a list.
    for (const std::string& start : {std::string(), at("missing")}) {
        FileDialog fallback(FileDialogKind::Load, start, "");
        EXPECT_EQ(fallback.folder(), fs::current_path().string()) << start;
    }
}

TEST_F(FileDialogTest, SelectionKeysMoveAndScrollWithinTheList) {
    // "many" lists ".." and f00.ptf ... f29.ptf: 31 entries, 12 rows shown.
    const struct {
        // Counting ".." as 0, f00.ptf is 1 and f29.ptf is 30. A page is 12 entries, and with
        // nothing highlighted the count starts at -1: Page Down gives 11 (f10.ptf), then 23
        // (f22.ptf), then 35, held at 30.
        std::vector<int> keys;
        const char* highlighted;
        // The list scrolls no further than needed to show the highlighted row. With entry 23
        // highlighted the rows hold 12 to 23, so f11.ptf is on top, and two steps up to entry 21
        // leave it there.
        const char* top;
    } cases[] = {
        {{}, "", "../"}, // nothing highlighted yet
        {{KEY_DOWN}, "../", "../"},
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN}, "f01.ptf", "../"},
        {{KEY_UP}, "../", "../"},
        {{KEY_DOWN, KEY_UP, KEY_UP}, "../", "../"},
        {{KEY_END}, "f29.ptf", "f18.ptf"},
        {{KEY_END, KEY_DOWN}, "f29.ptf", "f18.ptf"},
        {{KEY_END, KEY_PAGE_UP}, "f17.ptf", "f17.ptf"},
        {{KEY_PAGE_DOWN}, "f10.ptf", "../"},
        {{KEY_PAGE_DOWN, KEY_PAGE_DOWN}, "f22.ptf", "f11.ptf"},
        {{KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_PAGE_DOWN}, "f29.ptf", "f18.ptf"},
        {{KEY_END, KEY_HOME}, "../", "../"},
        {{KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_UP, KEY_UP}, "f20.ptf", "f11.ptf"},
        {{KEY_LEFT, KEY_RIGHT}, "", "../"},
    };
    for (const auto& c : cases) {
        FileDialog dialog(FileDialogKind::Load, at("many"), "");
        press(dialog, c.keys);
        const Shown shown(dialog);
        EXPECT_EQ(shown.highlightedEntry(), c.highlighted) << testing::PrintToString(c.keys);
        EXPECT_EQ(shown.topEntry(), c.top) << testing::PrintToString(c.keys);
    }
}

TEST_F(FileDialogTest, MovingOntoAFilePutsItsNameInTheField) {
    // "typed" matches no entry, so nothing is highlighted at first and one Down lands on the first
    // entry, which is a folder.
    FileDialog dialog(FileDialogKind::Save, root.string(), "typed");
    press(dialog, {KEY_DOWN}); // Alpha: a folder leaves the field alone
    EXPECT_EQ(Shown(dialog).name(), "typed");
    press(dialog, {KEY_END});
    EXPECT_EQ(Shown(dialog).name(), "x_(1).ptf");
}

TEST_F(FileDialogTest, EnterOpensFoldersAndBackspaceOnAnEmptyNameGoesUp) {
    FileDialog dialog(FileDialogKind::Load, root.string(), "");
    press(dialog, {KEY_ENTER}); // nothing typed, nothing selected
    EXPECT_EQ(dialog.folder(), root.string());
    EXPECT_FALSE(dialog.finished());

    // The first Down reaches ".." and the second "Alpha". Entering the folder drops the highlight,
    // so a second Enter would not open something unseen.
    press(dialog, {KEY_DOWN, KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(dialog.folder(), at("Alpha"));
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"..", "inner.ptf"}));
    EXPECT_EQ(Shown(dialog).highlightedEntry(), "");

    press(dialog, {KEY_HOME, KEY_ENTER}); // ".."
    EXPECT_EQ(dialog.folder(), root.string());

    type(dialog, "ab");
    press(dialog, {KEY_BACKSPACE});
    EXPECT_EQ(Shown(dialog).name(), "a");
    EXPECT_EQ(dialog.folder(), root.string());
    // The first press takes the last letter and the second finds the name empty. Only then does
    // the dialog go up, so a name is never lost by leaving the folder.
    press(dialog, {KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_EQ(Shown(dialog).name(), "");
    EXPECT_EQ(dialog.folder(), root.parent_path().string());
    EXPECT_FALSE(dialog.finished());

    // The accented letter is two bytes, and Backspace must take both or half a character would
    // remain. Right comes first because Backspace on a name still selected would clear all of it.
    FileDialog accented(FileDialogKind::Save, root.string(), "caf\xc3\xa9");
    press(accented, {KEY_RIGHT, KEY_BACKSPACE}); // Right keeps the proposed name for editing
    EXPECT_EQ(Shown(accented).name(), "caf");

    // The top folder has no parent, so it offers no ".." and Backspace stays there. The check for
    // an empty list guards the look at entry 0.
    FileDialog atRoot(FileDialogKind::Load, "/", "");
    EXPECT_TRUE(atRoot.entries().empty() || atRoot.entries()[0].name != "..");
    press(atRoot, {KEY_BACKSPACE});
    EXPECT_EQ(atRoot.folder(), "/");
}

// A host that keeps files only in one folder: the dialog offers no way out of it, a typed one
// is refused with the reason, and a start folder outside it opens the root.
TEST_F(FileDialogTest, WithARootTheDialogStaysInsideIt) {
    const std::string kept = at("Alpha");
    // The root is given with a slash at its end and the folder without one. The two must still
    // count as the same place, or ".." would be offered.
    FileDialog dialog(FileDialogKind::Save, kept, "", kept + "/");
    EXPECT_EQ(names(dialog), (std::vector<std::string>{"inner.ptf"})) << "no .. in the root";
    press(dialog, {KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_EQ(dialog.folder(), kept);

    // Each of these leads out once it is resolved, even "../Alpha/../b", which passes through the
    // root on its way. The refusal names the root and leaves the folder as it was.
    for (const char* typed : {"../escaped", "../Alpha/../b", "/dev/x", "..", "/"}) {
        FileDialog escaping(FileDialogKind::Save, kept, "", kept);
        type(escaping, typed);
        press(escaping, {KEY_ENTER});
        EXPECT_FALSE(escaping.finished()) << typed;
        EXPECT_EQ(escaping.folder(), kept) << typed;
        EXPECT_EQ(escaping.message(), "Outside " + kept + ": files are kept only there") << typed;
    }
    // A way out that comes back in is fine.
    FileDialog back(FileDialogKind::Save, kept, "", kept);
    // From Alpha this path goes up and back into Alpha, so it resolves to Alpha/new and only gains
    // its extension.
    type(back, "../Alpha/new");
    press(back, {KEY_ENTER});
    EXPECT_EQ(back.chosenPath(), at("Alpha/new.ptf"));

    // A start above the root, one elsewhere and an empty one all open the root itself; the current
    // folder is not the fallback here.
    for (const std::string& start : {root.string(), std::string("/dev"), std::string()}) {
        FileDialog outside(FileDialogKind::Load, start, "", kept);
        EXPECT_EQ(outside.folder(), kept) << start;
    }
    // "Alphabet" only starts like the root.
    fs::create_directory(root / "Alphabet");
    // The root's path is a plain text prefix of this folder's path, so the test for being inside
    // has to compare whole path parts. The folder is created first because a missing one would be
    // refused anyway and prove nothing.
    FileDialog sibling(FileDialogKind::Save, kept, "", kept);
    type(sibling, "../Alphabet/x");
    press(sibling, {KEY_ENTER});
    EXPECT_FALSE(sibling.finished());
}

TEST_F(FileDialogTest, TypedNamesAndPathsGetTheDefaultExtension) {
    // Names to write must not exist in the fixture, because an existing one would bring the
    // overwrite question and leave the dialog unfinished. Names to load must exist once the
    // extension is added.
    const struct {
        FileDialogKind kind;
        const char* typed;
        fs::path chosen; // relative to root
    } cases[] = {
        {FileDialogKind::Save, "new", "new.ptf"},
        {FileDialogKind::Export, "take", "take.wav"},
        // Any other ending gets the extension too ("v1.2 final" is no name with an extension).
        {FileDialogKind::Save, "new.txt", "new.txt.ptf"},
        {FileDialogKind::Save, "v1.2 final", "v1.2 final.ptf"},
        {FileDialogKind::Save, "Loud.PTF", "Loud.PTF"},
        {FileDialogKind::Export, "mix.Wav", "mix.Wav"},
        {FileDialogKind::Save, "My_Song-2 b", "My_Song-2 b.ptf"},
        {FileDialogKind::Export, "Alpha/mix", "Alpha/mix.wav"},
        {FileDialogKind::Save, "beta/../zeta/./x", "zeta/x.ptf"},
        {FileDialogKind::Save, "../up", "../up.ptf"},
        {FileDialogKind::Load, "b", "b.ptf"},
        {FileDialogKind::Load, "Alpha/inner", "Alpha/inner.ptf"},
    };
    for (const auto& c : cases) {
        FileDialog dialog(c.kind, root.string(), "");
        type(dialog, c.typed);
        press(dialog, {KEY_ENTER});
        // Stops at a refused name and prints the dialog's own reason; an unfinished dialog has no
        // path worth comparing.
        ASSERT_TRUE(dialog.finished()) << c.typed << ": " << dialog.message();
        EXPECT_FALSE(dialog.cancelled());
        // The expected path is normalised too, since root joined with "../up.ptf" still holds the
        // "..", while the dialog returns a resolved path.
        EXPECT_EQ(dialog.chosenPath(), (root / c.chosen).lexically_normal().string()) << c.typed;
    }

    // A typed absolute path is taken by itself and not joined to the start folder Alpha.
    FileDialog absolute(FileDialogKind::Export, at("Alpha"), "");
    type(absolute, root.string() + "/beta/out");
    press(absolute, {KEY_ENTER});
    EXPECT_EQ(absolute.chosenPath(), at("beta/out.wav"));
}

TEST_F(FileDialogTest, KeysTypeTheirCharacters) {
    // Shift on a digit key still gives the digit, and "=" gives "+" without Shift. Keys with no
    // character, among them the keypad's 0, must leave the name empty.
    const struct {
        int key;
        bool shift;
        const char* typed;
    } cases[] = {
        {letter('Q'), false, "q"},  {letter('Q'), true, "Q"},    {KEY_0 + 7, true, "7"},
        {KEY_SPACE, false, " "},    {KEY_PERIOD, false, "."},    {KEY_DECIMAL, false, "."},
        {KEY_SUBTRACT, false, "-"}, {KEY_SEPARATOR, false, "-"}, {KEY_MINUS, false, "-"},
        {KEY_MINUS, true, "_"},     {KEY_SUBTRACT, true, "_"},   {KEY_DIVIDE, false, "/"},
        {KEY_SLASH, false, "/"},    {KEY_EQUALS, false, "+"},    {KEY_ADD, false, "+"},
        {KEY_F1, false, ""},        {KEY_NUMPAD_0, false, ""},   {KEY_INSERT, false, ""},
        {188, false, ""}, // ","
    };
    for (const auto& c : cases) {
        FileDialog dialog(FileDialogKind::Save, root.string(), "");
        dialog.handleKey(c.key, c.shift);
        EXPECT_EQ(Shown(dialog).name(), c.typed) << c.key << (c.shift ? " with Shift" : "");
    }
}

TEST_F(FileDialogTest, ATypedFolderIsOpenedInsteadOfChosen) {
    // A folder is recognised before any extension is added, so "Alpha" does not become "Alpha.ptf"
    // even when saving. The name is cleared because it has been used up by the move.
    for (const char* typed : {"Alpha", "Alpha/", "many/../Alpha"}) {
        FileDialog dialog(FileDialogKind::Save, root.string(), "");
        type(dialog, typed);
        press(dialog, {KEY_ENTER});
        EXPECT_FALSE(dialog.finished()) << typed;
        EXPECT_EQ(dialog.folder(), at("Alpha")) << typed;
        EXPECT_EQ(Shown(dialog).name(), "") << typed;
    }
}

TEST_F(FileDialogTest, APathInAMissingFolderIsRefusedInTheDialog) {
    // The message gives the full path of the folder part, not of the file: "Alpha/no/x.wav"
    // reports Alpha/no. A slash at the end makes the whole text a folder, and "notes.txt" exists
    // but is no folder.
    const struct {
        FileDialogKind kind;
        const char* typed;
        std::string message;
    } cases[] = {
        {FileDialogKind::Save, "nowhere/x", "Folder not found: " + at("nowhere")},
        {FileDialogKind::Export, "Alpha/no/x.wav", "Folder not found: " + at("Alpha/no")},
        {FileDialogKind::Load, "nowhere/", "Folder not found: " + at("nowhere")},
        {FileDialogKind::Save, "notes.txt/x", "Folder not found: " + at("notes.txt")},
    };
    for (const auto& c : cases) {
        FileDialog dialog(c.kind, root.string(), "");
        type(dialog, c.typed);
        press(dialog, {KEY_ENTER});
        EXPECT_FALSE(dialog.finished()) << c.typed;
        EXPECT_EQ(dialog.message(), c.message);
        EXPECT_EQ(dialog.folder(), root.string());
        // The user goes on editing; the message goes with the next key.
        press(dialog, {KEY_BACKSPACE});
        EXPECT_EQ(dialog.message(), "");
    }
}

// The list is read when a folder is entered, so a folder can vanish while it is shown.
TEST_F(FileDialogTest, AFolderThatCannotBeOpenedKeepsTheDialogWhereItWas) {
    FileDialog dialog(FileDialogKind::Load, root.string(), "");
    // Down passes "..", then Alpha, then beta. The list was read before beta is removed, so it
    // still shows the entry when Enter tries to open it.
    press(dialog, {KEY_DOWN, KEY_DOWN, KEY_DOWN}); // beta
    fs::remove(root / "beta");
    press(dialog, {KEY_ENTER});
    EXPECT_FALSE(dialog.finished());
    EXPECT_EQ(dialog.folder(), root.string());
    EXPECT_EQ(Shown(dialog).highlightedEntry(), "beta/");
    // rfind with position 0 tests only whether the message begins with this text. What follows the
    // colon is the reason, which the test does not fix.
    EXPECT_EQ(dialog.message().rfind("Cannot open folder " + at("beta") + ": ", 0), 0u)
        << dialog.message();
}

TEST_F(FileDialogTest, LoadRefusesAFileThatDoesNotExist) {
    FileDialog dialog(FileDialogKind::Load, root.string(), "");
    type(dialog, "nothere");
    press(dialog, {KEY_ENTER});
    EXPECT_FALSE(dialog.finished());
    // The message quotes the name with the extension added, which is the file that was really
    // looked for.
    EXPECT_EQ(dialog.message(), "File not found: nothere.ptf");
}

TEST_F(FileDialogTest, ChoosingAnExistingFileToWriteAsksOverwrite) {
    const struct {
        FileDialogKind kind;
        const char* typed;
        // Seven moves from no highlight pass the five folders and A.ptf and stop at b.ptf.
        int downs; // selection moves after typing
        fs::path file;
    } cases[] = {
        {FileDialogKind::Save, "b", 0, "b.ptf"},
        {FileDialogKind::Save, "", 7, "b.ptf"}, // chosen from the list
        {FileDialogKind::Export, "song", 0, "song.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string() + " typed " + c.typed);
        FileDialog dialog(c.kind, root.string(), "");
        type(dialog, c.typed);
        for (int i = 0; i < c.downs; ++i)
            press(dialog, {KEY_DOWN});
        press(dialog, {KEY_ENTER});
        EXPECT_TRUE(Shown(dialog).asksOverwrite());
        EXPECT_FALSE(dialog.finished());

        const std::string highlighted = Shown(dialog).highlightedEntry();
        // While the question stands, Down must not move the highlight and Enter must not count as
        // yes. The highlight is noted before these keys and compared after them.
        press(dialog, {KEY_DOWN, KEY_ENTER, letter('X')}); // only y, n and Escape answer
        EXPECT_TRUE(Shown(dialog).asksOverwrite());
        EXPECT_EQ(Shown(dialog).highlightedEntry(), highlighted);

        press(dialog, {letter('N')});
        EXPECT_FALSE(Shown(dialog).asksOverwrite());
        EXPECT_FALSE(dialog.finished());
        // The name survives the "no", so Enter asks again at once. Escape then answers only the
        // question, while an Escape with no question open cancels the dialog.
        press(dialog, {KEY_ENTER, KEY_ESCAPE}); // Escape answers no, it does not cancel
        EXPECT_FALSE(Shown(dialog).asksOverwrite());
        EXPECT_FALSE(dialog.finished());

        press(dialog, {KEY_ENTER, letter('Y')});
        EXPECT_TRUE(dialog.finished());
        EXPECT_FALSE(dialog.cancelled());
        EXPECT_EQ(dialog.chosenPath(), at(c.file));
    }

    // Loading overwrites nothing, so an existing file is chosen without a question.
    FileDialog load(FileDialogKind::Load, root.string(), "b.ptf");
    press(load, {KEY_ENTER});
    EXPECT_FALSE(Shown(load).asksOverwrite());
    EXPECT_EQ(load.chosenPath(), at("b.ptf"));
}

TEST_F(FileDialogTest, EscapeCancelsAndLaterKeysAreIgnored) {
    for (FileDialogKind kind :
         {FileDialogKind::Load, FileDialogKind::Save, FileDialogKind::Export}) {
        FileDialog dialog(kind, root.string(), "b.ptf");
        press(dialog, {KEY_RIGHT}); // keeps the proposed name, typing goes on after it
        type(dialog, "xyz");
        press(dialog, {KEY_ESCAPE});
        // A cancelled dialog counts as finished too, so a caller has to look at cancelled() before
        // it uses the path, which stays empty.
        EXPECT_TRUE(dialog.finished());
        EXPECT_TRUE(dialog.cancelled());
        EXPECT_EQ(dialog.chosenPath(), "");
        // None of these keys may change the name or turn the cancel into a choice; the name
        // checked below still ends in "xyz".
        press(dialog, {KEY_BACKSPACE, KEY_DOWN, KEY_ENTER});
        EXPECT_TRUE(dialog.cancelled());
        EXPECT_EQ(dialog.chosenPath(), "");
        EXPECT_EQ(Shown(dialog).name(), "b.ptfxyz");
    }
}

// --- text input: what the keyboard layout types, as a window with text events delivers it ---

// A window delivers a key press and then its text; the dialog must take the character once.
void typeAsAWindowDoes(FileDialog& dialog, const std::string& text, int key = KEY_A) {
    // The order matters: the key comes first and its text after it. With text input on, a key that
    // still typed would leave an extra "a" in the name, as KEY_A is the default.
    dialog.handleKey(key, false);
    dialog.handleText(text);
}

TEST_F(FileDialogTest, TextInputTypesWhatTheLayoutMakesOnce) {
    // Dropping works on single characters, not on whole sequences: the escape byte goes but the
    // "[2J" after it stays. Of the broken bytes, \xc3 goes because "(" cannot continue it, and the
    // last three because they encode a surrogate.
    const struct {
        std::string text;
        std::string name;
    } cases[] = {
        {"!", "!"},             // Shift+1
        {"(v1,2)~", "(v1,2)~"}, // punctuation the keys never typed
        {"\xc3\xbcn\xc3\xaf \xe6\xad\x8c song",
         "\xc3\xbcn\xc3\xaf \xe6\xad\x8c song"}, // "ünï 歌 song"
        {"e\xcc\x81", "e\xcc\x81"},              // a combining accent after a dead key
        {"a\tb\x7f\x1b[2J", "ab[2J"},            // control characters are dropped
        {"\xff\xc3(x\xed\xa0\x80", "(x"},        // bytes that are not UTF-8 too
        {"\xc2\x9b", ""},                        // C1 control
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDialog dialog(FileDialogKind::Save, root.string(), "");
        dialog.takeTextInput(true);
        typeAsAWindowDoes(dialog, c.text);
        // The name is drawn with placeholders for what the font lacks: the path chosen from it
        // shows every byte.
        press(dialog, {KEY_ENTER});
        // When everything was dropped the name is empty, so Enter chooses nothing and the path
        // stays empty.
        EXPECT_EQ(dialog.chosenPath(), c.name.empty() ? "" : at(c.name + ".ptf"));
    }

    FileDialog dialog(FileDialogKind::Save, root.string(), "");
    dialog.takeTextInput(true);
    // Each piece is a separate event with the key for "." before it. If keys typed as well, a
    // stray dot would stand before every piece.
    for (const char* piece : {"v", "1", ".", "2", " ", "f", "i", "n", "a", "l"})
        typeAsAWindowDoes(dialog, piece, KEY_PERIOD);
    press(dialog, {KEY_ENTER});
    EXPECT_EQ(dialog.chosenPath(), at("v1.2 final.ptf"));

    // Without text input the keys type, and text events are not taken.
    FileDialog keys(FileDialogKind::Save, root.string(), "");
    // Without takeTextInput the key alone counts: it types "1", and the "!" that follows as text
    // is ignored.
    typeAsAWindowDoes(keys, "!", KEY_0 + 1);
    EXPECT_EQ(Shown(keys).name(), "1");
}

TEST_F(FileDialogTest, WithTextInputTheOverwriteAnswerIsTypedNotPressed) {
    for (const char* answer : {"n", "N", "y"}) {
        SCOPED_TRACE(answer);
        FileDialog dialog(FileDialogKind::Save, root.string(), "");
        dialog.takeTextInput(true);
        dialog.handleText("b");
        press(dialog, {KEY_ENTER});
        ASSERT_TRUE(Shown(dialog).asksOverwrite());
        // The key of the answer arrives before its text. If the key already settled the question,
        // the text after it would land in the name as "bn", which the check of the name below
        // would catch.
        typeAsAWindowDoes(dialog, answer, letter(static_cast<char>(std::toupper(answer[0]))));
        const bool yes = answer[0] == 'y';
        EXPECT_EQ(dialog.finished(), yes);
        EXPECT_EQ(Shown(dialog).name(), "b") << "the answer is not typed into the name";
        if (yes) {
            EXPECT_EQ(dialog.chosenPath(), at("b.ptf"));
        }
    }
}

TEST_F(FileDialogTest, AHeldBackspaceStopsAtTheEmptyName) {
    FileDialog dialog(FileDialogKind::Save, at("Alpha"), "");
    type(dialog, "abc");
    dialog.handleKey(KEY_BACKSPACE, false);
    // The third argument marks a repeat of a held key. The fresh press leaves "ab", two repeats
    // empty the name, and the other eight must do nothing.
    for (int i = 0; i < 10; ++i)
        dialog.handleKey(KEY_BACKSPACE, false, true);
    EXPECT_EQ(Shown(dialog).name(), "");
    EXPECT_EQ(dialog.folder(), at("Alpha")) << "repeats never leave the folder";
    dialog.handleKey(KEY_BACKSPACE, false);
    EXPECT_EQ(dialog.folder(), root.string()) << "a fresh press goes up";
}

TEST_F(FileDialogTest, TheProposedNameIsSelected) {
    // Whatever the first key is, the selection ends. Home lands on "..", a folder, so the text
    // stays "tune.ptf" but is no longer selected; End lands on a file and takes its name.
    const struct {
        const char* name;
        std::vector<int> keys;
        std::string text; // typed after the keys, as text input
        std::string result;
    } cases[] = {
        {"typing replaces it", {}, "x", "x"},
        {"Right keeps it", {KEY_RIGHT}, "x", "tune.ptfx"},
        {"Backspace clears it", {KEY_BACKSPACE}, "", ""},
        {"Right then Backspace edits it", {KEY_RIGHT, KEY_BACKSPACE}, "", "tune.pt"},
        {"End moves to the last entry", {KEY_END}, "", "x_(1).ptf"},
        {"Home moves to the first entry", {KEY_HOME}, "", "tune.ptf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDialog dialog(FileDialogKind::Save, root.string(), "tune.ptf");
        dialog.takeTextInput(true);
        EXPECT_TRUE(Shown(dialog).nameSelected());
        press(dialog, c.keys);
        if (!c.text.empty()) dialog.handleText(c.text);
        const Shown shown(dialog);
        EXPECT_EQ(shown.name(), c.result);
        EXPECT_FALSE(shown.nameSelected());
    }
    // With no proposed name there is nothing to select, and the first cell of the field holds the
    // cursor instead.
    FileDialog empty(FileDialogKind::Export, root.string(), "");
    EXPECT_FALSE(Shown(empty).nameSelected());
}

// With a proposed name, Home and End move in the list at the first press: Enter then takes the
// entry moved to, not the proposed file.
TEST_F(FileDialogTest, HomeAndEndMoveInTheListWhileTheNameIsProposed) {
    // The dialog loads, so Enter on an existing file finishes without an overwrite question and
    // the path shows directly which entry was taken.
    const struct {
        const char* name;
        std::vector<int> keys;
        std::string chosen; // empty: Enter opened the parent folder
    } cases[] = {
        {"Enter alone takes the proposed file", {KEY_ENTER}, "b.ptf"},
        {"End, Enter takes the last entry", {KEY_END, KEY_ENTER}, "x_(1).ptf"},
        {"End, Up, Enter takes the one before it", {KEY_END, KEY_UP, KEY_ENTER}, "c.PTF"},
        {"Home, Enter opens the parent folder", {KEY_HOME, KEY_ENTER}, ""},
        {"Right, End, Enter", {KEY_RIGHT, KEY_END, KEY_ENTER}, "x_(1).ptf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileDialog dialog(FileDialogKind::Load, root.string(), "b.ptf");
        ASSERT_TRUE(Shown(dialog).nameSelected());
        press(dialog, c.keys);
        // An empty expectation means that Enter acted on ".." and the dialog is still open, one
        // folder up.
        if (c.chosen.empty()) {
            EXPECT_FALSE(dialog.finished());
            EXPECT_EQ(dialog.folder(), root.parent_path().string());
        } else {
            EXPECT_TRUE(dialog.finished());
            EXPECT_EQ(dialog.chosenPath(), at(c.chosen));
        }
    }
}

// Keeps one screen across draws, so a test can look at single pixels and compare the picture
// before and after further keys.
class FileDialogDrawTest : public FileDialogTest {
  protected:
    // Draws over a buffer filled with a colour no palette entry has, and checks that nothing
    // outside the panel changed.
    void draw(const FileDialog& dialog) {
        constexpr uint32_t untouched = 0x00123456;
        // Filled again before each draw, so that neither an earlier drawing nor a blank screen can
        // hide a pixel written outside the panel.
        for (uint32_t& pixel : screen.frame->pixels)
            pixel = untouched;
        dialog.draw(screen.canvas);
        for (int y = 0; y < FRAME_HEIGHT; ++y)
            for (int x = 0; x < FRAME_WIDTH; ++x) {
                const bool inside =
                    x >= PANEL_X0 && x <= PANEL_X1 && y >= PANEL_Y0 && y <= PANEL_Y1;
                if (inside) continue;
                // An ASSERT returns from this function only: it reports the first stray pixel, not
                // thousands of them, and the calling test goes on.
                ASSERT_EQ(screen.frame->at(x, y), untouched) << x << "," << y;
            }
    }
    std::string text(int row, int column, int length) const {
        return readDialogText(*screen.frame, row, column, length);
    }

    TestScreen screen;
};

TEST_F(FileDialogDrawTest, ShowsTitleFolderListAndName) {
    FileDialog dialog(FileDialogKind::Save, root.string(), "b.ptf");
    draw(dialog);
    const ScreenGrid grid = screen.grid();
    EXPECT_TRUE(showsText(grid, 2, 6, "Save Song", 15, 1));
    EXPECT_EQ(text(FOLDER_ROW, TEXT_COLUMN, 7), "Folder ");
    // Reads one cell more than the path to see that a blank follows it. The path has to fit the
    // value field, since a longer one is cut on the left.
    EXPECT_EQ(text(FOLDER_ROW, VALUE_COLUMN, static_cast<int>(root.string().size()) + 1),
              asReadBack(root.string() + " "));
    EXPECT_EQ(text(FOLDER_ROW + 1, VALUE_COLUMN, 12), "ptf (*.ptf) ");
    const char* rows[] = {"../",   "Alpha/", "beta/", "many/",    "zeta/",
                          "A.ptf", "b.ptf",  "c.PTF", "x_(1).ptf"};
    // Each name is padded to ten cells, so leftovers behind a short name would show as a
    // difference.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(text(LIST_ROW + i, TEXT_COLUMN, 10),
                  (rows[i] + std::string(10, ' ')).substr(0, 10));
    // Folders in yellow, files in white, the selected row (b.ptf) on cyan.
    EXPECT_EQ(screen.colourAt(TEXT_COLUMN * 8 + 2, (LIST_ROW + 1) * 16 + 1), 14);
    EXPECT_EQ(screen.colourAt(TEXT_COLUMN * 8 + 2, (LIST_ROW + 5) * 16), 15);
    // Pixel 7 of a cell is blank in the glyphs and so gives the background, while pixel 2 above
    // falls on the letter's ink. Five folders come first, so row 5 of the list is A.ptf and row 6
    // is b.ptf.
    EXPECT_EQ(screen.colourAt(TEXT_COLUMN * 8 + 7, (LIST_ROW + 6) * 16), 3);
    EXPECT_EQ(screen.colourAt(TEXT_COLUMN * 8 + 7, (LIST_ROW + 5) * 16), 1);
    EXPECT_EQ(text(NAME_ROW, VALUE_COLUMN, 6), "b.ptf ");
    EXPECT_EQ(screen.colourAt((VALUE_COLUMN + 5) * 8, NAME_ROW * 16), 15); // cursor cell
    EXPECT_EQ(text(MESSAGE_ROW, TEXT_COLUMN, 3), "   ");

    // The proposed name already exists, so Enter brings the question onto the message row that was
    // blank before.
    press(dialog, {KEY_ENTER});
    draw(dialog);
    EXPECT_EQ(text(MESSAGE_ROW, TEXT_COLUMN, 15), "Overwrite? y/n ");
}

TEST_F(FileDialogDrawTest, LongAndNonAsciiNamesAreCutAndMarkedInsideThePanel) {
    // Four nested names of 27 characters with their slashes take 112 cells before the root is
    // counted, so the folder cannot fit its 61 cells.
    fs::path deep = root;
    for (int i = 0; i < 4; ++i)
        deep /= "a-rather-long-folder-name-" + std::to_string(i);
    fs::create_directories(deep);
    const std::string longName = std::string(200, 'L') + ".ptf";
    makeFile(deep / longName);
    makeFile(deep / "caf\xc3\xa9 \xff.ptf");

    FileDialog dialog(FileDialogKind::Load, deep.string(), std::string(100, 'n') + "end");
    draw(dialog);
    const std::string folderTail = "a-rather-long-folder-name-3";
    // The folder is cut on the left with a mark in the first cell, so the innermost folder stays
    // readable.
    const std::string folder = text(FOLDER_ROW, VALUE_COLUMN, 61);
    EXPECT_EQ(folder[0], READ_CUT_LEFT) << folder;
    EXPECT_EQ(folder.substr(61 - folderTail.size()), folderTail);
    // ".." then the two files, sorted without regard to case: "caf..." before "LLL...".
    EXPECT_EQ(text(LIST_ROW + 1, TEXT_COLUMN, 7),
              std::string("caf") + READ_PLACEHOLDER + " " + READ_PLACEHOLDER + ".");
    // List entries are cut on the right instead: 65 letters and the mark fill the 66 cells.
    EXPECT_EQ(text(LIST_ROW + 2, TEXT_COLUMN, LIST_CELLS),
              std::string(LIST_CELLS - 1, 'L') + READ_CUT_RIGHT);
    // The field keeps the end of the name, where typing goes on: the mark, 56 letters, "end" and
    // the cursor's blank cell make 61.
    const std::string name = text(NAME_ROW, VALUE_COLUMN, 61);
    EXPECT_EQ(name, std::string(1, READ_CUT_LEFT) + std::string(56, 'n') + "end ");
    EXPECT_EQ(screen.colourAt((VALUE_COLUMN + 60) * 8, NAME_ROW * 16), 15); // cursor at the end

    // The third Down puts the long name in the field and "x" is added to it. No such file exists,
    // so the refusal quotes a name too long for the message row and is cut on the right.
    press(dialog, {KEY_DOWN, KEY_DOWN, KEY_DOWN});
    type(dialog, "x");
    press(dialog, {KEY_ENTER});
    draw(dialog);
    EXPECT_EQ(text(MESSAGE_ROW, TEXT_COLUMN, 68).back(), READ_CUT_RIGHT);
}

TEST_F(FileDialogDrawTest, ArrowsShowThatTheListGoesOn) {
    FileDialog dialog(FileDialogKind::Load, at("many"), "");
    // 31 entries over 12 rows: at the start there is more only below, and after End only above.
    // The arrows belong to the first and last rows of the list.
    draw(dialog);
    EXPECT_EQ(text(LIST_ROW, ARROW_COLUMN, 1), " ");
    EXPECT_EQ(text(LIST_ROW + 11, ARROW_COLUMN, 1), std::string(1, READ_ARROW_DOWN));
    press(dialog, {KEY_END});
    draw(dialog);
    EXPECT_EQ(text(LIST_ROW, ARROW_COLUMN, 1), std::string(1, READ_ARROW_UP));
    EXPECT_EQ(text(LIST_ROW + 11, ARROW_COLUMN, 1), " ");
    EXPECT_EQ(text(LIST_ROW + 11, TEXT_COLUMN, 8), "f29.ptf ");
}

} // namespace

namespace {

// The export's line of choices: Tab walks it, Left / Right and digits change it, and other
// typing goes back to the name. Without Tab nothing changes, so Enter exports as always.
TEST_F(FileDialogTest, ExportChoicesTakeTabArrowsAndDigits) {
    FileDialog dialog(FileDialogKind::Export, root.string(), "");
    dialog.offerExportOptions(9);
    EXPECT_EQ(dialog.optionsText(), "8-bit 22050 Hz  measures 1 to 9  voices all");
    // The steps share one dialog, so each starts where the one before it ended. Tab goes from the
    // name to the format, the first measure, the last measure, the voices and back to the name,
    // which makes five presses a full round.
    const struct {
        std::vector<int> keys;
        // Typed digits build a number held to the song's length: 1 then 2 makes 12 and shows 9. A
        // last measure of 2 below a first of 4 may stand while it is edited, and the next Tab
        // pulls the first down to 2.
        const char* shown; // the line as drawn, the choice that takes the keys in brackets
    } steps[] = {
        {{KEY_TAB}, "[8-bit 22050 Hz]  measures 1 to 9  voices all"},
        {{KEY_RIGHT}, "[16-bit 22050 Hz]  measures 1 to 9  voices all"},
        {{KEY_RIGHT}, "[16-bit 44100 Hz]  measures 1 to 9  voices all"},
        {{KEY_RIGHT}, "[MIDI file]  measures 1 to 9  voices all"},
        {{KEY_RIGHT}, "[8-bit 22050 Hz]  measures 1 to 9  voices all"},
        {{KEY_LEFT, KEY_LEFT, KEY_TAB, KEY_0 + 4},
         "16-bit 44100 Hz  measures [4] to 9  voices all"},
        {{KEY_TAB, KEY_0 + 1, KEY_0 + 2}, "16-bit 44100 Hz  measures 4 to [9]  voices all"},
        {{KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_0 + 2},
         "16-bit 44100 Hz  measures 4 to [2]  voices all"},
        {{KEY_TAB}, "16-bit 44100 Hz  measures 2 to 2  voices [all]"},
        {{KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_RIGHT, KEY_RIGHT, KEY_TAB},
         "16-bit 44100 Hz  measures 2 to 4  voices [all]"},
        {{KEY_0 + 2, KEY_NUMPAD_0 + 4}, "16-bit 44100 Hz  measures 2 to 4  voices [1,3]"},
        {{KEY_RIGHT}, "16-bit 44100 Hz  measures 2 to 4  voices [all]"},
        {{KEY_RIGHT}, "16-bit 44100 Hz  measures 2 to 4  voices [stems all]"},
        {{KEY_RIGHT, KEY_0 + 1}, "16-bit 44100 Hz  measures 2 to 4  voices [1]"},
        {{KEY_LEFT, KEY_LEFT}, "16-bit 44100 Hz  measures 2 to 4  voices [all]"},
        {{KEY_TAB}, "16-bit 44100 Hz  measures 2 to 4  voices all"},
    };
    for (const auto& step : steps) {
        press(dialog, step.keys);
        EXPECT_EQ(Shown(dialog).choices(), step.shown);
        std::string text = step.shown;
        // With the marks taken out, the drawn line must equal optionsText(), so the picture and
        // the text cannot drift apart.
        std::erase(text, '[');
        std::erase(text, ']');
        EXPECT_EQ(dialog.optionsText(), text);
    }
    // Shift+Tab goes back; a letter on a choice is typed into the name.
    dialog.handleKey(KEY_TAB, true);
    EXPECT_EQ(Shown(dialog).choices(), "16-bit 44100 Hz  measures 2 to 4  voices [all]");
    // The "t" moves the keys back to the name, so the "1" after it is typed there too and does not
    // switch voice 1.
    type(dialog, "t1");
    EXPECT_EQ(Shown(dialog).choices(), "16-bit 44100 Hz  measures 2 to 4  voices all");
    EXPECT_EQ(Shown(dialog).name(), "t1");
    const ExportOptions& options = dialog.exportOptions();
    EXPECT_EQ(options.format, SampleFormat::S16);
    EXPECT_EQ(options.rate, 44100);
    // Measures are shown from 1 but stored from 0, with the last one included: "2 to 4" is 1 and
    // 3.
    EXPECT_EQ(options.firstMeasure, 1);
    EXPECT_EQ(options.lastMeasure, 3);
    EXPECT_EQ(options.voices, ALL_VOICES);
    EXPECT_FALSE(options.stems);
    press(dialog, {KEY_ENTER});
    EXPECT_EQ(dialog.chosenPath(), (root / "t1.wav").string());
}

// While the mute keys leave some voices unheard, the voices heard are a choice of their own
// after stems; every voice stays the default.
TEST_F(FileDialogTest, ExportOffersTheVoicesAsHeard) {
    FileDialog dialog(FileDialogKind::Export, root.string(), "");
    // One bit for each voice, the lowest for voice 1, so 0b0101 means that voices 1 and 3 are
    // heard.
    dialog.offerExportOptions(3, 0b0101);
    EXPECT_EQ(dialog.optionsText(), "8-bit 22050 Hz  measures 1 to 3  voices all");
    // Four Tabs reach the voices. The first Right passes through stems, which turns the format
    // into 16-bit, and it stays so when the second Right leaves stems for the voices as heard.
    press(dialog, {KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_RIGHT, KEY_RIGHT});
    EXPECT_EQ(dialog.optionsText(), "16-bit 22050 Hz  measures 1 to 3  voices 1,3 as heard");
    EXPECT_EQ(dialog.exportOptions().voices, 0b0101);
    EXPECT_FALSE(dialog.exportOptions().stems);
    press(dialog, {KEY_RIGHT});
    EXPECT_EQ(dialog.optionsText(), "16-bit 22050 Hz  measures 1 to 3  voices 1");
    // With every voice heard there is no such choice: stems, then voice 1 alone.
    FileDialog all(FileDialogKind::Export, root.string(), "");
    all.offerExportOptions(3);
    press(all, {KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_RIGHT, KEY_RIGHT});
    EXPECT_EQ(all.optionsText(), "16-bit 22050 Hz  measures 1 to 3  voices 1");
}

// Stems are 16-bit: choosing them turns an 8-bit format into 16 bits, and the format then keeps
// to the 16-bit rates. With text input, digits come as text.
TEST_F(FileDialogTest, ExportStemsKeepToSixteenBitsAndDigitsComeAsText) {
    FileDialog dialog(FileDialogKind::Export, root.string(), "");
    dialog.takeTextInput(true);
    dialog.offerExportOptions(12);
    press(dialog, {KEY_TAB, KEY_TAB, KEY_TAB, KEY_TAB, KEY_RIGHT});
    EXPECT_EQ(dialog.optionsText(), "16-bit 22050 Hz  measures 1 to 12  voices stems all");
    // Two Tabs go over the name to the format. Two Rights come back to 22050 Hz because, with
    // stems chosen, the formats go round the two 16-bit rates and skip 8-bit and MIDI.
    press(dialog, {KEY_TAB, KEY_TAB, KEY_RIGHT, KEY_RIGHT});
    EXPECT_EQ(dialog.optionsText(), "16-bit 22050 Hz  measures 1 to 12  voices stems all");
    press(dialog, {KEY_TAB});
    dialog.handleKey(KEY_0 + 1, false); // the key of a digit types nothing: its text does
    // Both digits arrive in one text event and give 11. Had the key before it counted as well, the
    // number would have started with another 1.
    dialog.handleText("11");
    EXPECT_EQ(dialog.optionsText(), "16-bit 22050 Hz  measures 11 to 12  voices stems all");
    dialog.handleText("x");
    const Shown shown(dialog);
    EXPECT_EQ(shown.choices(), "16-bit 22050 Hz  measures 11 to 12  voices stems all");
    EXPECT_EQ(shown.name(), "x");
}

// Load and save have no choices: Tab does nothing there.
TEST_F(FileDialogTest, OnlyExportHasChoices) {
    FileDialog save(FileDialogKind::Save, root.string(), "");
    // The offer has no effect on a dialog that saves, so a caller need not check the kind first.
    save.offerExportOptions(3);
    press(save, {KEY_TAB, KEY_RIGHT});
    EXPECT_EQ(Shown(save).choices(), "") << "nothing drawn, nothing marked";
    EXPECT_EQ(save.optionsText(), "");
}

TEST_F(FileDialogDrawTest, ExportShowsItsChoicesWithTheChosenOneMarked) {
    FileDialog dialog(FileDialogKind::Export, root.string(), "");
    dialog.offerExportOptions(9);
    press(dialog, {KEY_TAB, KEY_TAB});
    draw(dialog);
    // "Write  " fills the seven label cells, so the choices start in the value column like the
    // folder above them.
    EXPECT_EQ(text(FOLDER_ROW + 2, TEXT_COLUMN, 51),
              asReadBack("Write  8-bit 22050 Hz  measures 1 to 9  voices all "));
    // The measure being chosen stands on the selection colour, the rest on the panel's.
    const int fromColumn = VALUE_COLUMN + 25;
    // "8-bit 22050 Hz", two blanks and "measures " take 14 + 2 + 9 = 25 cells, which puts the
    // first measure at offset 25 in the value field.
    EXPECT_EQ(screen.colourAt(fromColumn * 8 + 7, (FOLDER_ROW + 2) * 16), 3);
    EXPECT_EQ(screen.colourAt(VALUE_COLUMN * 8 + 7, (FOLDER_ROW + 2) * 16), 1);
    EXPECT_EQ(text(MESSAGE_ROW + 1, TEXT_COLUMN, 66),
              asReadBack("Enter open/choose  Backspace up a folder  Tab choices  Esc cancel "));
}

} // namespace

namespace {

// The fourth format is a MIDI file: the title, the filter, the list and the name's extension
// follow it; stems go back to a WAV format.
TEST_F(FileDialogTest, ExportAsMidiListsAndNamesMidiFiles) {
    makeFile(root / "tune.mid");
    FileDialog dialog(FileDialogKind::Export, root.string(), "");
    dialog.offerExportOptions(4);
    EXPECT_STREQ(dialog.title(), "Export WAV");
    // Reads the entries anew on each call, because changing the format has to replace the list
    // while the dialog is open.
    const auto listed = [&](const std::string& name) {
        const std::vector<std::string> all = names(dialog);
        return std::find(all.begin(), all.end(), name) != all.end();
    };
    EXPECT_TRUE(listed("song.wav"));
    EXPECT_FALSE(listed("tune.mid"));
    // Left from the first format wraps round to the last one, the MIDI file.
    press(dialog, {KEY_TAB, KEY_LEFT});
    EXPECT_EQ(dialog.optionsText(), "MIDI file  measures 1 to 4  voices all");
    EXPECT_TRUE(dialog.exportOptions().midi);
    EXPECT_STREQ(dialog.title(), "Export MIDI");
    EXPECT_STREQ(dialog.filterText(), "mid (*.mid)");
    EXPECT_TRUE(listed("tune.mid"));
    EXPECT_FALSE(listed("song.wav"));
    // Three Tabs lead from the format to the voices. Stems cannot be kept with a MIDI file, so the
    // format falls back to the first 16-bit rate.
    press(dialog, {KEY_TAB, KEY_TAB, KEY_TAB, KEY_RIGHT}); // voices: stems
    EXPECT_FALSE(dialog.exportOptions().midi);
    EXPECT_EQ(dialog.optionsText(), "16-bit 22050 Hz  measures 1 to 4  voices stems all");
    press(dialog, {KEY_LEFT}); // all voices again; back to MIDI
    // Returning to all voices does not bring MIDI back. The format has to be chosen again: two
    // Tabs over the name, then Left to 8-bit and Left once more, round to MIDI.
    press(dialog, {KEY_TAB, KEY_TAB, KEY_LEFT, KEY_LEFT});
    EXPECT_TRUE(dialog.exportOptions().midi);
    type(dialog, "score");
    press(dialog, {KEY_ENTER});
    // The extension follows the format that stands when Enter is pressed, not the kind of dialog.
    EXPECT_EQ(dialog.chosenPath(), (root / "score.mid").string());
}

} // namespace
