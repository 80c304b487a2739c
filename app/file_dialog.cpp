/*
 * Lets the user pick a path to load, save or export by keyboard, as a state machine over a folder
 * listing, a name field, export choices and an overwrite question. Keys enter through handleKey
 * and, while text input is on, characters through handleText. Enter leads either to enterFolder,
 * which rebuilds the listing, or to choosePath, which ends the dialog or raises the overwrite
 * question. The export choices take part once offerExportOptions has set a measure count, and
 * their MIDI flag also decides which files are listed. Drawing reads this state and changes none
 * of it.
 */
#include "app/file_dialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "edit/keys.h"
#include "gfx/dialog_glyphs.h"
#include "gfx/draw.h"
#include "gfx/panel.h"
#include "io/utf8.h"

namespace fs = std::filesystem;

namespace {

// Layout in text cells: one panel over the middle of the screen, the same colours as the prompt
// box (white on dark blue).
constexpr int PANEL_COLUMN = 4;
constexpr int PANEL_ROW = 2;
constexpr int PANEL_WIDTH = 72;
constexpr int PANEL_HEIGHT = 21;
constexpr int TEXT_LEFT = PANEL_COLUMN + 2;
// Two columns are left free on either side: the text runs from column 6 to column 73 in a panel
// that spans 4 to 75.
constexpr int TEXT_CELLS = PANEL_WIDTH - 4;
// The row labels are padded to exactly this width ("Name" has three spaces after it), so a longer
// label would run into its value.
constexpr int LABEL_CELLS = 7;
constexpr int FOLDER_ROW = 3;
constexpr int FILTER_ROW = 4;
constexpr int OPTIONS_ROW = 5;
constexpr int LIST_ROW = 6;
constexpr int LIST_CELLS = TEXT_CELLS - 2; // the last column holds the scroll arrows
// The rows from here down move with LIST_ROWS, but PANEL_HEIGHT does not: a longer list needs a
// higher panel too.
constexpr int NAME_ROW = LIST_ROW + FileDialog::LIST_ROWS + 1;
constexpr int MESSAGE_ROW = NAME_ROW + 1;
constexpr int HELP_ROW = MESSAGE_ROW + 1;

constexpr int PANEL_FG = 15;
constexpr int PANEL_BG = 1;
constexpr int LABEL_FG = 11;
constexpr int FOLDER_FG = 14;
constexpr int FILE_FG = 15;
constexpr int SELECTED_BG = 3;
constexpr int FIELD_BG = 0;
constexpr int CURSOR_BG = 15;
constexpr int MESSAGE_FG = 14;
constexpr int HELP_FG = 7;

std::string extensionOf(FileDialogKind kind, bool midi) {
    if (kind != FileDialogKind::Export) return "ptf";
    return midi ? "mid" : "wav";
}

char asciiLower(char c) {
    // Bytes outside A to Z pass unchanged, so the bytes of a UTF-8 sequence survive and the locale
    // has no say.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool endsWithIgnoringCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           equalsIgnoringCase(text.substr(text.size() - end.size()), end);
}

// Length of the well-formed UTF-8 sequence at text[i] that encodes a character other than a
// control character, or 0.
size_t printableUtf8Length(const std::string& text, size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    char32_t value = 0;
    const size_t length = utf8Sequence(text, i, value);
    // U+0080 to U+009F are control characters too: the bytes C2 85 give 0, while C2 A0 gives 2.
    return length != 0 && value >= 0xA0 ? length : 0;
}

// Case-insensitive order so that "b.ptf" sorts between "A.ptf" and "C.ptf"; names equal but for
// case keep a fixed order by their bytes.
bool nameBefore(const std::string& a, const std::string& b) {
    // The casts matter where char is signed: without them the bytes of non-ASCII letters would
    // count as negative and sort before the ASCII ones.
    const auto byLower = [](char x, char y) {
        return static_cast<unsigned char>(asciiLower(x)) <
               static_cast<unsigned char>(asciiLower(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byLower)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byLower)) return false;
    return a < b;
}

// Absolute and without "." or ".." parts or a trailing separator.
fs::path cleanPath(const fs::path& path) {
    std::error_code ec;
    fs::path result = fs::absolute(path, ec);
    if (ec) result = path;
    // This works on the text of the path and does not ask the disk, so a file that is still to be
    // created can be cleaned as well.
    result = result.lexically_normal();
    // "/a/b/" has an empty last part and becomes "/a/b"; insideRoot compares strings, so one
    // folder must not come in two spellings. The root itself also has no file name and is kept.
    if (!result.has_filename() && result != result.root_path()) result = result.parent_path();
    return result;
}

bool isFolder(const fs::path& path) {
    // With an error code the query does not throw; a path that cannot be examined counts as no
    // folder.
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// The typed character for a key, or 0 for a key that types nothing.
char typedChar(int key, bool shiftDown) {
    // Relies on the letter codes being consecutive: KEY_A + 2 gives 'c', or 'C' with Shift.
    if (key >= KEY_A && key <= KEY_Z)
        return static_cast<char>((shiftDown ? 'A' : 'a') + (key - KEY_A));
    if (key >= KEY_0 && key <= KEY_9) return static_cast<char>('0' + (key - KEY_0));
    switch (key) {
    case KEY_SPACE:
        return ' ';
    case KEY_PERIOD:
    case KEY_DECIMAL:
        return '.';
    case KEY_SEPARATOR:
    case KEY_SUBTRACT:
    case KEY_MINUS:
        return shiftDown ? '_' : '-';
    case KEY_DIVIDE:
    case KEY_SLASH:
        return '/';
    case KEY_EQUALS:
    case KEY_ADD:
        return '+';
    default:
        return 0;
    }
}

struct FormatChoice {
    SampleFormat format;
    int32_t rate;
    bool midi;
    const char* text;
};
// The order of the rows is used elsewhere: the first is formatIndex's fallback and the one stems
// leave out, and the MIDI row must stay last, so that its index is also the number of WAV rows.
constexpr FormatChoice FORMAT_CHOICES[] = {
    {SampleFormat::U8, SAMPLE_RATE, false, "8-bit 22050 Hz"},
    {SampleFormat::S16, SAMPLE_RATE, false, "16-bit 22050 Hz"},
    {SampleFormat::S16, 2 * SAMPLE_RATE, false, "16-bit 44100 Hz"},
    {SampleFormat::U8, SAMPLE_RATE, true, "MIDI file"},
};
constexpr int FORMAT_COUNT = 4;
constexpr int MIDI_CHOICE = 3;

int formatIndex(const ExportOptions& options) {
    // MIDI is tested first because its row has the same format and rate as the first WAV row, and
    // a search by those two would find the wrong one.
    if (options.midi) return MIDI_CHOICE;
    for (int i = 0; i < MIDI_CHOICE; ++i)
        if (FORMAT_CHOICES[i].format == options.format && FORMAT_CHOICES[i].rate == options.rate)
            return i;
    return 0;
}

// What Left / Right step through on the voices: all, stems, the voices the mute keys leave
// heard (while some are muted), each voice alone; digits make any other set.
struct VoiceChoice {
    // Bit 0 stands for voice 1: the value 5 means voices 1 and 3, which voiceList writes as "1,3".
    uint8_t voices;
    bool stems;
};
std::vector<VoiceChoice> voiceChoices(uint8_t heard) {
    std::vector<VoiceChoice> choices{{ALL_VOICES, false}, {ALL_VOICES, true}};
    // A mask of 0 is not offered, since exporting it would write no voice.
    if (heard != ALL_VOICES && heard != 0) choices.push_back({heard, false});
    for (int v = 0; v < VOICE_COUNT; ++v)
        choices.push_back({static_cast<uint8_t>(1u << v), false});
    return choices;
}

std::string voiceList(uint8_t voices) {
    std::string text;
    for (int v = 0; v < VOICE_COUNT; ++v)
        if (voices & (1u << v)) text += (text.empty() ? "" : ",") + std::to_string(v + 1);
    return text;
}

} // namespace

// A proposed name starts out selected, so that the first typed character replaces it.
// nameSelected_ is computed from name_, so the class must declare name_ before it.
FileDialog::FileDialog(FileDialogKind kind, const std::string& startFolder,
                       const std::string& proposedName, const std::string& root)
    : kind_(kind), root_(root.empty() ? std::string() : cleanPath(root).string()),
      name_(proposedName.substr(0, MAX_NAME)), nameSelected_(!name_.empty()) {
    std::error_code ec;
    const fs::path working = fs::current_path(ec);
    // The root is tested here first because enterFolder would leave a refusal message for a folder
    // the user did not ask for.
    const auto opens = [this](const fs::path& folder) {
        const std::string clean = cleanPath(folder).string();
        return insideRoot(clean) && enterFolder(clean);
    };
    // The candidates are tried in order until one opens: the start folder, the working directory,
    // then the root. A later success clears the message an earlier failure left.
    const bool opened = (!startFolder.empty() && isFolder(startFolder) && opens(startFolder)) ||
                        (!ec && opens(working)) || opens(root_.empty() ? "/" : root_);
    // With no folder open the list stays empty, but folder_ still needs a value, because typed
    // names are joined to it.
    if (!opened && folder_.empty()) folder_ = root_.empty() ? "/" : root_;
    // A proposal that already exists is highlighted and scrolled into view. The list does not
    // become active by this, so Enter still means the name in the field.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].isFolder && entries_[i].name == name_) selectEntry(static_cast<int>(i));
}

// The order of the tests sets who gets a key: the overwrite question first, then Tab, then the
// focused export choice, and last the list and the name. A key that a choice does not use, such as
// Up or Enter, falls through to the list and name handling.
void FileDialog::handleKey(int key, bool shiftDown, bool repeat) {
    if (finished_) return;
    if (askingOverwrite_) {
        // With text input the answer comes as text; its key must not answer a second time.
        if (key == KEY_A + ('Y' - 'A') && !textInput_) {
            chosenPath_ = pendingPath_;
            finished_ = true;
        } else if ((key == KEY_A + ('N' - 'A') && !textInput_) || key == KEY_ESCAPE) {
            // Escape here withdraws the question and leaves the dialog open; a second Escape
            // cancels the dialog.
            askingOverwrite_ = false;
        }
        // Other keys are swallowed, so neither the name nor the selection can change while the
        // question about pendingPath_ is open.
        return;
    }
    if (key == KEY_TAB && songMeasures_ > 0) {
        moveFocus(shiftDown ? -1 : 1);
        return;
    }
    if (focus_ != Field::Name) {
        if (key == KEY_LEFT || key == KEY_RIGHT) {
            changeOption(key == KEY_LEFT ? -1 : 1);
            return;
        }
        // Format has no number to type, so a digit there goes on to the name like a letter.
        const bool takesDigits = focus_ != Field::Format;
        if (takesDigits && key >= KEY_0 && key <= KEY_9 && !textInput_) {
            typeOptionDigit(key - KEY_0);
            return;
        }
        if (takesDigits && key >= KEY_NUMPAD_0 && key <= KEY_NUMPAD_0 + 9) {
            typeOptionDigit(key - KEY_NUMPAD_0);
            return;
        }
        // Without this, Backspace on an export choice would erase the name or leave the folder.
        if (key == KEY_BACKSPACE) return;
        // Other typing goes to the name, which takes the keys again.
        if (!textInput_ && typedChar(key, shiftDown) != 0) focus_ = Field::Name;
    }
    if (nameSelected_ && key == KEY_RIGHT) {
        // Right keeps the proposal and drops its selection, so that typing adds to the name
        // instead of replacing it.
        nameSelected_ = false;
        return;
    }
    switch (key) {
    case KEY_ESCAPE:
        finished_ = true;
        cancelled_ = true;
        return;
    case KEY_UP:
        moveSelection(-1);
        return;
    case KEY_DOWN:
        moveSelection(1);
        return;
    case KEY_PAGE_UP:
        moveSelection(-LIST_ROWS);
        return;
    case KEY_PAGE_DOWN:
        moveSelection(LIST_ROWS);
        return;
    case KEY_HOME:
        // The full entry count is a step large enough from any position, and moveSelection clamps
        // it. With 5 entries and nothing selected (-1), Home aims at -6 and lands on 0; End aims
        // at 4, the last.
        moveSelection(-static_cast<int>(entries_.size()));
        return;
    case KEY_END:
        moveSelection(static_cast<int>(entries_.size()));
        return;
    case KEY_ENTER:
        // Enter can come while a number is half typed, with the first measure past the last; the
        // range has to be in order before a path is accepted.
        settleRange();
        // The entry the user moved to, else the name in the field; with neither, nothing.
        if (listActive_ && selected_ >= 0)
            chooseSelected();
        else if (!name_.empty())
            chooseTyped();
        return;
    case KEY_BACKSPACE:
        message_.clear();
        // Editing the name takes Enter back from the list, or the highlighted entry would be
        // opened instead of the edited name.
        listActive_ = false;
        if (nameSelected_) {
            name_.clear();
            nameSelected_ = false;
        } else if (!name_.empty()) {
            eraseLastChar();
        } else if (!repeat && folder_ != root_) {
            // A held Backspace empties the name and stops there.
            enterFolder(cleanPath(fs::path(folder_).parent_path()).string());
        }
        return;
    default:
        // The same keystroke arrives through handleText while text input is on; taking it here too
        // would type it twice.
        if (textInput_) return;
        if (const char c = typedChar(key, shiftDown)) typeText(std::string(1, c));
        return;
    }
}

void FileDialog::handleText(const std::string& utf8) {
    if (finished_ || !textInput_) return;
    if (askingOverwrite_) {
        // The whole text has to be the letter: "yes" arriving in one piece answers nothing.
        if (utf8 == "y" || utf8 == "Y") {
            chosenPath_ = pendingPath_;
            finished_ = true;
        } else if (utf8 == "n" || utf8 == "N") {
            askingOverwrite_ = false;
        }
        return;
    }
    if (focus_ != Field::Name) {
        // A mixed text such as "12a" is not split: it goes to the name as a whole and moves the
        // focus there. An empty text counts as digits and changes nothing.
        const bool digits =
            std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (focus_ != Field::Format && digits) {
            for (const char c : utf8)
                typeOptionDigit(c - '0');
            return;
        }
        focus_ = Field::Name;
    }
    std::string clean;
    for (size_t i = 0; i < utf8.size();) {
        const size_t length = printableUtf8Length(utf8, i);
        if (length == 0) {
            // A byte that starts no printable character is skipped alone and the scan resumes at
            // the next, so a tab between "a" and "b" leaves "ab".
            ++i;
            continue;
        }
        clean.append(utf8, i, length);
        i += length;
    }
    // typeText clears a selected proposal before it adds anything, so a text with nothing
    // printable in it must not get that far.
    if (!clean.empty()) typeText(clean);
}

void FileDialog::offerExportOptions(int measures, uint8_t heardVoices) {
    // Returning early leaves the measure count as it was; while that is 0, Tab does nothing and
    // the row of choices is not drawn.
    if (kind_ != FileDialogKind::Export || measures <= 0) return;
    songMeasures_ = measures;
    heardVoices_ = heardVoices;
    options_ = ExportOptions{};
    // Measures are counted from 0 with the last one included: a song of 12 ends at 11, which is
    // shown as 12.
    options_.lastMeasure = measures - 1;
}

// A number being typed may pass the other end for a while; once it is left, the other end
// follows it, so that the range stays a range.
void FileDialog::settleRange() {
    // The field in focus wins. If From is typed as 9 while To is 5, To becomes 9; if To is typed
    // as 3 while From is 5, From becomes 3.
    if (options_.firstMeasure <= options_.lastMeasure) return;
    if (focus_ == Field::To)
        options_.firstMeasure = options_.lastMeasure;
    else
        options_.lastMeasure = options_.firstMeasure;
}

void FileDialog::moveFocus(int delta) {
    // This must come before the focus changes, because settleRange looks at the focus to tell
    // which end was edited.
    settleRange();
    // Must equal the number of values in Field, counted from 0. Adding it below keeps the
    // remainder from going negative: one step back from 0 gives (0 - 1 + 5) % 5 = 4.
    constexpr int FIELDS = 5;
    focus_ = static_cast<Field>((static_cast<int>(focus_) + delta + FIELDS) % FIELDS);
    // The next digit starts a new number instead of extending the one already shown.
    freshNumber_ = true;
    message_.clear();
}

void FileDialog::changeOption(int delta) {
    freshNumber_ = true;
    const int last = songMeasures_ - 1;
    switch (focus_) {
    case Field::Format: {
        // Stems are 16-bit WAV files: only the rate is theirs to choose.
        const int first = options_.stems ? 1 : 0;
        const int count = (options_.stems ? MIDI_CHOICE : FORMAT_COUNT) - first;
        // The index is shifted to start at 0, wrapped, and shifted back. With stems, first is 1
        // and count is 2, so a step right from row 2 gives (2 - 1 + 1 + 2) % 2 + 1 = 1. Without
        // stems, a step left from row 0 gives 3, the MIDI file.
        const int index = (formatIndex(options_) - first + delta + count) % count + first;
        // Kept from before the change, since reading the folder again drops the highlight and the
        // scroll position and is needed just when the kind of file changes. The new flag must be
        // set by then, as enterFolder takes the wanted extension from it.
        const bool wasMidi = options_.midi;
        options_.format = FORMAT_CHOICES[index].format;
        options_.rate = FORMAT_CHOICES[index].rate;
        options_.midi = FORMAT_CHOICES[index].midi;
        // The list shows the files of the chosen kind.
        if (options_.midi != wasMidi) enterFolder(folder_);
        return;
    }
    case Field::From:
        options_.firstMeasure = std::clamp(options_.firstMeasure + delta, 0, last);
        // The other end is pushed along instead of blocking the step: with both ends on measure 5,
        // Right on From moves both to 6.
        options_.lastMeasure = std::max(options_.lastMeasure, options_.firstMeasure);
        return;
    case Field::To:
        options_.lastMeasure = std::clamp(options_.lastMeasure + delta, 0, last);
        options_.firstMeasure = std::min(options_.firstMeasure, options_.lastMeasure);
        return;
    case Field::Voices: {
        const std::vector<VoiceChoice> choices = voiceChoices(heardVoices_);
        const int count = static_cast<int>(choices.size());
        // Stays -1 for a set that is not in the list. Right then starts at the first choice and
        // Left at the last.
        int index = -1;
        for (int i = 0; i < count; ++i)
            if (choices[i].voices == options_.voices && choices[i].stems == options_.stems)
                index = i;
        // A set typed by digits goes on from the start of the list.
        index = index < 0 ? (delta > 0 ? 0 : count - 1) : (index + delta + count) % count;
        options_.voices = choices[index].voices;
        options_.stems = choices[index].stems;
        if (options_.stems) {
            // The rate is kept: 8-bit at 22050 Hz becomes 16-bit at 22050 Hz. Moving on from stems
            // does not bring the old format back.
            options_.format = SampleFormat::S16;
            if (options_.midi) {
                options_.midi = false;
                enterFolder(folder_);
            }
        }
        return;
    }
    case Field::Name:
        return;
    }
}

void FileDialog::typeOptionDigit(int digit) {
    const int last = songMeasures_ - 1;
    if (focus_ == Field::From || focus_ == Field::To) {
        int32_t& measure = focus_ == Field::From ? options_.firstMeasure : options_.lastMeasure;
        // The shown number is one above the stored one. With 2 on show (stored 1), typing 3 gives
        // (1 + 1) * 10 + 3 = 23, stored as 22. The 64-bit sum cannot overflow before it is
        // clamped.
        const int64_t typed = freshNumber_ ? digit : int64_t{measure + 1} * 10 + digit;
        freshNumber_ = false;
        // The number is held between 1 and the song's length: in a song of 12 measures, 23 becomes
        // 12, and a first digit 0 becomes 1. The other end is left alone here, so the range can be
        // reversed until settleRange runs.
        measure = static_cast<int32_t>(std::clamp<int64_t>(typed, 1, last + 1) - 1);
        return;
    }
    if (focus_ == Field::Voices && digit >= 1 && digit <= VOICE_COUNT) {
        // Digit 3 gives the bit value 4, and the exclusive or below switches that voice: voices 1
        // and 3 (5) become voice 1 alone (1).
        const auto bit = static_cast<uint8_t>(1u << (digit - 1));
        // The last voice heard stays: an export of nothing is no export.
        if (options_.voices != bit) options_.voices ^= bit;
    }
}

std::vector<FileDialog::OptionPiece> FileDialog::optionPieces() const {
    std::string voices = options_.voices == ALL_VOICES ? "all" : voiceList(options_.voices);
    if (options_.voices == heardVoices_ && heardVoices_ != ALL_VOICES && !options_.stems)
        voices += " as heard";
    // Pieces marked Field::Name are captions, not choices; draw uses the mark to choose the colour
    // and to leave them without a highlight.
    return {
        {FORMAT_CHOICES[formatIndex(options_)].text, Field::Format}, {"  measures ", Field::Name},
        {std::to_string(options_.firstMeasure + 1), Field::From},    {" to ", Field::Name},
        {std::to_string(options_.lastMeasure + 1), Field::To},       {"  voices ", Field::Name},
        {(options_.stems ? "stems " : "") + voices, Field::Voices}};
}

std::string FileDialog::optionsText() const {
    std::string text;
    if (songMeasures_ > 0)
        for (const OptionPiece& piece : optionPieces())
            text += piece.text;
    return text;
}

const char* FileDialog::title() const {
    switch (kind_) {
    case FileDialogKind::Load:
        return "Load Song";
    case FileDialogKind::Save:
        return "Save Song";
    case FileDialogKind::Export:
        return options_.midi ? "Export MIDI" : "Export WAV";
    }
    return "";
}

const char* FileDialog::filterText() const {
    // These texts are written out separately from extensionOf, which decides what is listed, so
    // the two have to be changed together.
    if (kind_ != FileDialogKind::Export) return "ptf (*.ptf)";
    return options_.midi ? "mid (*.mid)" : "wav (*.wav)";
}

bool FileDialog::insideRoot(const std::string& cleanPath) const {
    if (root_.empty() || cleanPath == root_) return true;
    // The closing slash keeps a neighbour out: with the root "/home/songs", the path
    // "/home/songs2/a" would otherwise match. A root of "/" already ends in one and must not
    // become "//".
    const std::string prefix = root_.back() == '/' ? root_ : root_ + "/";
    return cleanPath.compare(0, prefix.size(), prefix) == 0;
}

// Answers true (and says why) when the path lies outside the root.
bool FileDialog::refuseOutsideRoot(const std::string& cleanPath) {
    if (insideRoot(cleanPath)) return false;
    message_ = "Outside " + root_ + ": files are kept only there";
    return true;
}

bool FileDialog::enterFolder(const std::string& path) {
    if (refuseOutsideRoot(path)) return false;
    std::error_code ec;
    // The folder is opened before any member but the message changes, so a failure leaves the
    // previous folder and its list in use.
    fs::directory_iterator it(path, ec);
    if (ec) {
        message_ = "Cannot open folder " + path + ": " + ec.message();
        return false;
    }
    // The dot is added because the extension taken from a path includes it.
    const std::string wanted = "." + extensionOf(kind_, options_.midi);
    std::vector<FileDialogEntry> folders;
    std::vector<FileDialogEntry> files;
    // An entry that vanishes or cannot be read while listing is left out; a failure part-way
    // keeps what was listed so far.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Names that begin with a dot are left out of the list, but can still be typed.
        if (name.empty() || name[0] == '.') continue;
        std::error_code entryError;
        if (it->is_directory(entryError))
            folders.push_back({std::move(name), true});
        else if (!entryError && equalsIgnoringCase(it->path().extension().string(), wanted))
            files.push_back({std::move(name), false});
    }
    const auto byName = [](const FileDialogEntry& a, const FileDialogEntry& b) {
        return nameBefore(a.name, b.name);
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);

    folder_ = path;
    entries_.clear();
    // No way up is offered at the top of the file system or at the dialog's root, where it would
    // lead nowhere or be refused.
    if (fs::path(path) != fs::path(path).root_path() && path != root_)
        entries_.push_back({"..", true});
    entries_.insert(entries_.end(), folders.begin(), folders.end());
    entries_.insert(entries_.end(), files.begin(), files.end());
    // Nothing is highlighted until the user moves, so Enter in a folder just entered means the
    // name in the field.
    selected_ = -1;
    firstVisible_ = 0;
    listActive_ = false;
    message_.clear();
    return true;
}

void FileDialog::moveSelection(int delta) {
    if (entries_.empty()) return;
    nameSelected_ = false;
    const int last = static_cast<int>(entries_.size()) - 1;
    // From no selection (-1), Down gives 0 and Up gives -2, which is clamped to 0, so either key
    // starts at the first entry.
    selectEntry(std::clamp(std::max(selected_, -1) + delta, 0, last));
    listActive_ = true;
    message_.clear();
    // Moving onto a file puts its name in the field, ready to be chosen or edited.
    if (!entries_[selected_].isFolder) name_ = entries_[selected_].name.substr(0, MAX_NAME);
}

void FileDialog::selectEntry(int index) {
    selected_ = index;
    if (selected_ < 0) return;
    // Scrolls no further than needed to show the entry. If LIST_ROWS were 10 and the first visible
    // row 0, selecting index 12 would make 12 - 10 + 1 = 3 the first, with 12 on the bottom row.
    if (selected_ < firstVisible_) firstVisible_ = selected_;
    if (selected_ >= firstVisible_ + LIST_ROWS) firstVisible_ = selected_ - LIST_ROWS + 1;
}

void FileDialog::chooseSelected() {
    const FileDialogEntry& entry = entries_[selected_];
    // The full entry name is used, not the field, which may hold it cut to MAX_NAME. The path is
    // also a copy, which matters because enterFolder clears entries_ and with it the entry
    // referred to here. For ".." cleanPath turns "/a/b/.." into "/a".
    const fs::path path = fs::path(folder_) / entry.name;
    if (entry.isFolder)
        enterFolder(cleanPath(path).string());
    else
        choosePath(path.string());
}

void FileDialog::chooseTyped() {
    // The name must not be empty, which handleKey checks before calling. A leading slash makes it
    // absolute; otherwise it is taken from the folder on show.
    fs::path path = name_.front() == '/' ? fs::path(name_) : fs::path(folder_) / name_;
    // Parts such as ".." are resolved before the root is tested, because that test compares text.
    path = cleanPath(path);
    if (refuseOutsideRoot(path.string())) return;
    if (isFolder(path)) {
        // The name is cleared once it has served as a folder; if the folder cannot be opened it
        // stays, to be corrected.
        if (enterFolder(path.string())) name_.clear();
        return;
    }
    // A closing slash asks for a folder. cleanPath has removed it from path, so the typed name is
    // looked at instead.
    if (name_.back() == '/') {
        message_ = "Folder not found: " + path.string();
        return;
    }
    const std::string extension = "." + extensionOf(kind_, options_.midi);
    // The leading :: picks the helper above; for an fs::path argument a plain call would also find
    // std::filesystem::exists and be ambiguous.
    const bool loadAsTyped = kind_ == FileDialogKind::Load && ::exists(path);
    // "tune" becomes "tune.ptf" and "tune.v2" becomes "tune.v2.ptf", while "TUNE.PTF" is kept. An
    // existing file to be loaded keeps its typed name whatever its ending.
    if (!loadAsTyped && !endsWithIgnoringCase(path.filename().string(), extension))
        path += extension;
    // Asked a second time because the added extension makes another path, which may itself be a
    // folder.
    if (isFolder(path)) {
        if (enterFolder(path.string())) name_.clear();
        return;
    }
    if (!isFolder(path.parent_path())) {
        message_ = "Folder not found: " + path.parent_path().string();
        return;
    }
    choosePath(path.string());
}

void FileDialog::choosePath(const std::string& path) {
    message_.clear();
    if (kind_ == FileDialogKind::Load) {
        if (!exists(path)) {
            message_ = "File not found: " + fs::path(path).filename().string();
            return;
        }
        chosenPath_ = path;
        finished_ = true;
        return;
    }
    if (exists(path)) {
        // The path waits here until the question is answered; a yes copies it to chosenPath_, and
        // a no returns to the dialog with the name still in the field.
        pendingPath_ = path;
        askingOverwrite_ = true;
        return;
    }
    chosenPath_ = path;
    finished_ = true;
}

// A name taken from the list can hold UTF-8 characters; one Backspace takes a whole one.
void FileDialog::eraseLastChar() {
    // Bytes of the form 10xxxxxx continue a character. For C3 A9 the loop removes A9 and stops at
    // C3, which the last line removes. The size test leaves a byte for that line, and the name
    // must not be empty on entry.
    while (name_.size() > 1 && (static_cast<unsigned char>(name_.back()) & 0xC0) == 0x80)
        name_.pop_back();
    name_.pop_back();
}

// Whole characters only: a text that would pass MAX_NAME is dropped from the first character
// that does not fit.
void FileDialog::typeText(const std::string& text) {
    message_.clear();
    listActive_ = false;
    // A selected proposal goes before the length is checked, so the new text has the full MAX_NAME
    // to itself.
    if (nameSelected_) name_.clear();
    nameSelected_ = false;
    for (size_t i = 0; i < text.size();) {
        size_t length = 1;
        while (i + length < text.size() &&
               (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        // The limit counts bytes, not characters: with one byte left, a two-byte letter no longer
        // fits.
        if (name_.size() + length > MAX_NAME) return;
        name_.append(text, i, length);
        i += length;
    }
}

void FileDialog::draw(Canvas& canvas) const {
    // The panel is drawn first because the rows below are painted over it.
    drawPanel(canvas, PANEL_COLUMN, PANEL_ROW, PANEL_WIDTH, PANEL_HEIGHT, title(), PANEL_FG,
              PANEL_BG);

    drawText(canvas, FOLDER_ROW, TEXT_LEFT, "Folder ", LABEL_FG, PANEL_BG);
    // The end of a long folder path says most about where one is, so its start is cut.
    drawDialogText(canvas, FOLDER_ROW, TEXT_LEFT + LABEL_CELLS, folder_, TEXT_CELLS - LABEL_CELLS,
                   PANEL_FG, PANEL_BG, CutSide::Start);
    drawText(canvas, FILTER_ROW, TEXT_LEFT, "Filter ", LABEL_FG, PANEL_BG);
    drawDialogText(canvas, FILTER_ROW, TEXT_LEFT + LABEL_CELLS, filterText(),
                   TEXT_CELLS - LABEL_CELLS, PANEL_FG, PANEL_BG);

    if (songMeasures_ > 0) {
        drawText(canvas, OPTIONS_ROW, TEXT_LEFT, "Write  ", LABEL_FG, PANEL_BG);
        int column = TEXT_LEFT + LABEL_CELLS;
        for (const OptionPiece& piece : optionPieces()) {
            const bool choice = piece.field != Field::Name;
            const int background = choice && piece.field == focus_ ? SELECTED_BG : PANEL_BG;
            // The byte count serves as the width because the pieces are plain ASCII. The last
            // piece is cut at the right edge, and later ones are dropped.
            const int cells =
                std::min(static_cast<int>(piece.text.size()), TEXT_LEFT + TEXT_CELLS - column);
            if (cells <= 0) break;
            drawDialogText(canvas, OPTIONS_ROW, column, piece.text, cells,
                           choice ? FOLDER_FG : PANEL_FG, background);
            column += cells;
        }
    }

    for (int i = 0; i < LIST_ROWS; ++i) {
        const int index = firstVisible_ + i;
        const int row = LIST_ROW + i;
        if (index >= static_cast<int>(entries_.size())) {
            // The ".." entry counts too, so the note appears just where even that is absent.
            const char* text = entries_.empty() && i == 0 ? "(empty)" : "";
            drawDialogText(canvas, row, TEXT_LEFT, text, LIST_CELLS, HELP_FG, PANEL_BG);
            continue;
        }
        const FileDialogEntry& entry = entries_[index];
        const int background = index == selected_ ? SELECTED_BG : PANEL_BG;
        drawDialogText(canvas, row, TEXT_LEFT, entry.isFolder ? entry.name + "/" : entry.name,
                       LIST_CELLS, entry.isFolder ? FOLDER_FG : FILE_FG, background);
    }
    // Column 73, while the list's 66 cells end at column 71, so an arrow does not cover a name.
    const int arrowColumn = TEXT_LEFT + TEXT_CELLS - 1;
    const bool moreAbove = firstVisible_ > 0;
    const bool moreBelow = firstVisible_ + LIST_ROWS < static_cast<int>(entries_.size());
    if (moreAbove)
        drawDialogSymbol(canvas, LIST_ROW, arrowColumn, DialogSymbol::ArrowUp, LABEL_FG, PANEL_BG);
    if (moreBelow)
        drawDialogSymbol(canvas, LIST_ROW + LIST_ROWS - 1, arrowColumn, DialogSymbol::ArrowDown,
                         LABEL_FG, PANEL_BG);

    // The name field keeps its end in view, where typing happens; the cursor cell follows it.
    drawText(canvas, NAME_ROW, TEXT_LEFT, "Name   ", LABEL_FG, PANEL_BG);
    const int fieldCells = TEXT_CELLS - LABEL_CELLS;
    // One of the 61 cells is kept for the cursor: a long name fills at most 60, from column 13 to
    // 72, and the cursor stands on 73.
    const int nameCells = std::min(dialogTextCells(name_, canvas.fallback), fieldCells - 1);
    // The selected proposal stands on the list's selection colour, so that it reads as "typing
    // replaces this".
    drawDialogText(canvas, NAME_ROW, TEXT_LEFT + LABEL_CELLS, name_, nameCells, PANEL_FG,
                   nameSelected_ ? SELECTED_BG : FIELD_BG, CutSide::Start);
    const int cursorColumn = TEXT_LEFT + LABEL_CELLS + nameCells;
    drawText(canvas, NAME_ROW, cursorColumn, " ", PANEL_FG, CURSOR_BG);
    for (int c = cursorColumn + 1; c < TEXT_LEFT + TEXT_CELLS; ++c)
        drawText(canvas, NAME_ROW, c, " ", PANEL_FG, FIELD_BG);

    // Both branches yield a temporary string, whose life the reference extends to the end of the
    // function. The question hides a message without clearing it.
    const std::string& note = askingOverwrite_ ? std::string("Overwrite? y/n") : message_;
    drawDialogText(canvas, MESSAGE_ROW, TEXT_LEFT, note, TEXT_CELLS, MESSAGE_FG, PANEL_BG);
    drawDialogText(canvas, HELP_ROW, TEXT_LEFT,
                   songMeasures_ > 0
                       ? "Enter open/choose  Backspace up a folder  Tab choices  Esc cancel"
                       : "Enter open/choose  Backspace up a folder  Esc cancel",
                   TEXT_CELLS, HELP_FG, PANEL_BG);
}
