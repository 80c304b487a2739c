// kopa-cli make-examples DIR: writes the demo songs of examples/ from the scores below.
//
// A score is written the way the tracker shows it: one row of sixteen cells per voice, cells
// separated by spaces. ".." empty, "xx" note-off, "C3" "D#5" notes (octave digit last, C3 being
// note 36), "~C3" a delayed note, "BD" "SD" "HH" "CP" drums, "ST" "SQ" "TR" waveforms, "v25"
// volume, "V04" decay, "m34" tempo, "M10" swing.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/console_text.h"
#include "io/count_text.h"
#include "song/ptf.h"
#include "tools/cli.h"

namespace {

using Score = std::vector<std::vector<const char*>>; // measures of four voice rows

// One demo song as source text. The file name is joined to the output folder, the name becomes the
// song's title, and the score holds one entry per measure. buildSong turns it into a Song; nothing
// checks the shape of a score before that, so a slip in the table shows up only when the command
// runs.
struct Example {
    const char* file;
    const char* name;
    Score score;
};

// The index in the string is the number of semitones above C, with dots holding the places of the
// sharps: D is 2, F is 5, B is 11. A dot must be refused because strchr would find it at index 1,
// and the zero character because strchr also matches the string's terminator. Lower-case letters
// give -1.
int semitoneOf(char letter) {
    static const char letters[] = "C.D.EF.G.A.B";
    const char* at = std::strchr(letters, letter);
    return at && letter != '.' && letter != '\0' ? static_cast<int>(at - letters) : -1;
}

// Reads a letter, an optional '#' and one octave digit, and sets the note to octave * 12 +
// semitone. "D#5" gives 2 + 1 = 3 and then 5 * 12 + 3 = 63. A sharp simply adds one, so "B#3" is
// 36 + 12 = 48, the same note as "C4". The note is left unchanged when the text is refused.
bool parseNote(const std::string& text, int16_t& note) {
    if (text.size() < 2 || text.size() > 3) return false;
    int semitone = semitoneOf(text[0]);
    size_t digit = 1;
    if (text[1] == '#') {
        ++semitone;
        ++digit;
    }
    // The digit has to be the last character, so "C34" fails, and so does "C#", where the digit
    // index 2 is already past the end. The length is tested before the character is read. Octaves
    // stop at 7.
    if (semitone < 0 || digit + 1 != text.size() || text[digit] < '0' || text[digit] > '7')
        return false;
    note = static_cast<int16_t>((text[digit] - '0') * 12 + semitone);
    return true;
}

// Tries the fixed words first, then the lettered parameters, and takes whatever is left as a note,
// so parseNote has the last word on whether a token is valid. After a false return the cell may
// already carry a note type, and the caller must not use it.
bool parseCell(const std::string& token, Cell& cell) {
    static const char* const drums[] = {"BD", "SD", "HH", "CP"};
    static const char* const waveforms[] = {"ST", "SQ", "TR"};
    static const struct {
        char letter;
        CommandType type;
    } parameters[] = {{'v', CMD_VOLUME}, {'V', CMD_DECAY}, {'m', CMD_TEMPO}, {'M', CMD_SWING}};

    // Clearing the cell first is what makes ".." an empty cell, and it leaves no old value behind
    // a note-off.
    cell = Cell{};
    if (token == "..") return true;
    if (token == "xx") {
        cell.type = CMD_NOTE_OFF;
        return true;
    }
    for (int i = 0; i < 4; ++i) {
        if (token == drums[i]) {
            // Drums are numbered from 1, so "BD" stores 1 and "CP" stores 4, while the waveforms
            // below count from 0, "ST" to "TR" being 0 to 2. The order of both name tables
            // therefore fixes the stored values.
            cell = {CMD_DRUM, 0, static_cast<int16_t>(i + 1)};
            return true;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (token == waveforms[i]) {
            cell = {CMD_WAVEFORM, 0, static_cast<int16_t>(i)};
            return true;
        }
    }
    for (const auto& p : parameters) {
        // Case tells the parameters apart: "v25" is a volume and "V25" a decay. Both characters
        // after the letter must be digits, which keeps std::stoi from throwing and limits the
        // value to 0 to 99. The number is read as decimal, so "V04" stores 4. The uint8_t casts
        // are there because isdigit must not be given a negative char.
        if (token.size() == 3 && token[0] == p.letter && std::isdigit(uint8_t(token[1])) &&
            std::isdigit(uint8_t(token[2]))) {
            cell = {p.type, 0, static_cast<int16_t>(std::stoi(token.substr(1)))};
            return true;
        }
    }
    // The tilde only changes the type; the rest is read as an ordinary note, so "~A#3" becomes a
    // delayed note 3 * 12 + 10 = 46.
    const bool delayed = !token.empty() && token[0] == '~';
    cell.type = delayed ? CMD_NOTE_DELAYED : CMD_NOTE;
    return parseNote(delayed ? token.substr(1) : token, cell.value);
}

// Fills the song measure by measure and stops at the first mistake, with a reason that counts
// measures and voices from 1, as a reader of the score would. The song is then only partly filled,
// so it must be dropped, as runMakeExamples does.
bool buildSong(const Example& example, Song& song, std::string& reason) {
    song.name = example.name;
    // All measures are created up front, one per score entry, so that parseCell can write straight
    // into its place in the song.
    song.measures.assign(example.score.size(), Measure{});
    for (size_t m = 0; m < example.score.size(); ++m) {
        const std::vector<const char*>& rows = example.score[m];
        // Has to come before the voice loop, which indexes the rows up to VOICE_COUNT without
        // looking at their number.
        if (rows.size() != VOICE_COUNT) {
            reason = "measure " + std::to_string(m + 1) + " needs four voice rows";
            return false;
        }
        for (int v = 0; v < VOICE_COUNT; ++v) {
            std::vector<std::string> tokens;
            // Splits the row at runs of spaces, so extra spaces between cells do no harm. With
            // trailing spaces the last round finds no characters, start equals p, and no empty
            // token is added.
            for (const char* p = rows[v]; *p;) {
                while (*p == ' ')
                    ++p;
                const char* start = p;
                while (*p && *p != ' ')
                    ++p;
                if (p != start) tokens.emplace_back(start, p);
            }
            const std::string where =
                "measure " + std::to_string(m + 1) + " voice " + std::to_string(v + 1);
            // An exact count catches a forgotten cell, which would otherwise shift the rest of the
            // row one step early, and it keeps tokens[s] within range below.
            if (tokens.size() != STEP_COUNT) {
                reason = where + " has " + std::to_string(tokens.size()) + " cells, not 16";
                return false;
            }
            for (int s = 0; s < STEP_COUNT; ++s) {
                if (!parseCell(tokens[s], song.measures[m].at(v, s))) {
                    reason = where + ": cannot read '" + tokens[s] + "'";
                    return false;
                }
            }
        }
    }
    return true;
}

// Voices: 0 melody (square), 1 arpeggio or chords (square), 2 bass (sawtooth), 3 drums, which
// play at the louder default volume of voice 3.
const Example EXAMPLES[] = {
    {"demo.ptf",
     "KOPA Demo",
     {
         // Am, intro: drums, bass and arpeggio; the melody voice only sets its decay.
         {"V10 .. .. .. .. .. .. .. .. .. .. .. .. .. .. ..",
          "V02 C3 E3 A3 E3 C3 A2 C3 E3 A3 E3 C3 A2 C3 E3 C3",
          "A0 .. A1 .. A0 .. A1 .. A0 .. A1 .. A0 .. A1 ..",
          "BD .. HH .. SD .. HH .. BD .. BD HH SD .. HH HH"},
         // Am
         {"E4 .. .. .. C4 .. D4 .. E4 .. .. A3 .. .. .. ..",
          "A2 C3 E3 A3 E3 C3 A2 C3 E3 A3 E3 C3 A2 C3 E3 C3",
          "A0 .. A1 .. A0 .. A1 .. A0 .. A1 .. A0 .. A1 ..",
          "BD .. HH .. SD .. HH .. BD .. BD HH SD .. HH HH"},
         // F
         {"F4 .. E4 .. D4 .. C4 .. A3 .. .. .. C4 .. .. ..",
          "F2 A2 C3 F3 C3 A2 F2 A2 C3 F3 C3 A2 F2 A2 C3 A2",
          "F0 .. F1 .. F0 .. F1 .. F0 .. F1 .. F0 .. F1 ..",
          "BD .. HH .. SD .. HH .. BD .. BD HH SD .. HH HH"},
         // C
         {"G4 .. .. .. E4 .. C4 .. D4 .. E4 .. G4 .. .. ..",
          "C3 E3 G3 C4 G3 E3 C3 E3 G3 C4 G3 E3 C3 E3 G3 E3",
          "C1 .. C2 .. C1 .. C2 .. C1 .. C2 .. C1 .. C2 ..",
          "BD .. HH .. SD .. HH .. BD .. BD HH SD .. HH HH"},
         // G, with a snare fill into the second half
         {"D4 .. .. .. B3 .. G3 .. B3 .. D4 .. G4 .. F4 ..",
          "G2 B2 D3 G3 D3 B2 G2 B2 D3 G3 D3 B2 G2 B2 D3 B2",
          "G0 .. G1 .. G0 .. G1 .. G0 .. G1 .. G0 .. G1 ..",
          "BD .. HH .. SD .. HH .. BD .. SD SD SD CP SD CP"},
         // Am, a little faster from here
         {"A4 .. .. .. G4 .. E4 .. ~C4 .. D4 .. E4 .. .. ..",
          "m37 C3 E3 A3 E3 C3 A2 C3 E3 A3 E3 C3 A2 C3 E3 C3",
          "A0 .. A1 .. A0 .. A1 .. A0 .. A1 .. A0 .. A1 ..",
          "BD .. HH .. SD .. HH .. BD .. BD HH SD .. HH HH"},
         // F
         {"F4 .. .. .. E4 .. D4 .. C4 .. D4 .. E4 .. C4 ..",
          "F2 A2 C3 F3 C3 A2 F2 A2 C3 F3 C3 A2 F2 A2 C3 A2",
          "F0 .. F1 .. F0 .. F1 .. F0 .. F1 .. F0 .. F1 ..",
          "BD .. HH .. SD .. HH .. BD .. BD HH SD .. HH HH"},
         // G, then E
         {"D4 .. .. .. B3 .. G3 .. G#3 .. .. .. B3 .. .. ..",
          "G2 B2 D3 G3 D3 B2 G2 B2 E2 G#2 B2 E3 B2 G#2 E2 G#2",
          "G0 .. G1 .. G0 .. G1 .. E0 .. E1 .. E0 .. E1 ..",
          "BD .. HH .. SD .. HH .. BD .. SD SD SD CP SD CP"},
         // Am, slowing down to the end
         {"A3 .. .. .. .. .. .. .. .. .. .. .. xx .. .. ..",
          "m28 C3 E3 A3 E3 C3 A2 .. .. .. .. .. .. .. .. ..",
          "A0 .. .. .. .. .. .. .. .. .. .. .. xx .. .. ..",
          "BD .. .. .. .. .. .. .. CP .. .. .. .. .. .. .."},
     }},
    {"shuffle.ptf",
     "Kopa Shuffle",
     {
         // C7; the chord voice sets tempo and swing before its first stab.
         {"M10 .. G3 ~A#3 C4 .. .. .. D#4 .. C4 .. A#3 .. G3 ..",
          "m40 V03 A#2 .. .. .. E3 .. .. .. A#2 .. .. .. E3 ..",
          "C1 .. E1 .. G1 .. A1 .. A#1 .. A1 .. G1 .. E1 ..",
          "BD .. HH HH SD .. HH HH BD .. HH BD SD .. HH CP"},
         // F7
         {"A3 .. .. .. C4 .. A3 .. ~D#4 .. C4 .. A3 .. F3 ..",
          ".. .. A2 .. .. .. D#3 .. .. .. A2 .. .. .. D#3 ..",
          "F0 .. A0 .. C1 .. D1 .. D#1 .. D1 .. C1 .. A0 ..",
          "BD .. HH HH SD .. HH HH BD .. HH BD SD .. HH CP"},
         // C7
         {"C4 .. G3 .. C4 .. D#4 .. E4 .. G4 .. ~A#4 .. G4 ..",
          ".. .. A#2 .. .. .. E3 .. .. .. A#2 .. .. .. E3 ..",
          "C1 .. E1 .. G1 .. A1 .. A#1 .. A1 .. G1 .. E1 ..",
          "BD .. HH HH SD .. HH HH BD .. HH BD SD .. HH CP"},
         // G7, F7
         {"B3 .. D4 .. F4 .. D4 .. A3 .. C4 .. D#4 .. C4 ..",
          ".. .. F2 .. .. .. B2 .. .. .. A2 .. .. .. D#3 ..",
          "G0 .. B0 .. D1 .. F1 .. F0 .. A0 .. C1 .. D#1 ..",
          "BD .. HH HH SD .. HH HH BD .. SD SD SD CP SD CP"},
         // C, held out
         {"C4 .. .. .. .. .. .. .. .. .. .. .. xx .. .. ..",
          ".. .. E3 .. .. .. .. .. .. .. .. .. xx .. .. ..",
          "C1 .. .. .. .. .. .. .. .. .. .. .. xx .. .. ..",
          "BD .. .. .. CP .. .. .. .. .. .. .. .. .. .. .."},
     }},
    {"arcade.ptf",
     "Arcade Run",
     {
         // C: triangle lead, square bass
         {"TR E4 G4 E4 C5 .. B4 .. G4 .. E4 .. D4 .. C4 ..",
          "V02 C3 E3 G3 C3 E3 G3 C3 E3 G3 C3 E3 G3 C3 E3 G3",
          "SQ C1 C1 C2 .. C1 .. C1 .. C1 C2 .. C1 .. G0 ..",
          "BD HH SD HH BD HH SD HH BD HH SD HH BD BD SD SD"},
         // F
         {"F4 .. A4 .. C5 .. A4 .. F4 .. A4 .. C5 .. D5 ..",
          "F2 A2 C3 F2 A2 C3 F2 A2 C3 F2 A2 C3 F2 A2 C3 A2",
          "F0 .. F0 F1 .. F0 .. F0 .. F0 F1 .. F0 .. C1 ..",
          "BD HH SD HH BD HH SD HH BD HH SD HH BD BD SD SD"},
         // G, faster, the lead turns to a sawtooth
         {"ST D5 B4 G4 D5 .. B4 .. G4 .. A4 .. B4 .. D5 ..",
          "m48 B2 D3 G2 B2 D3 G2 B2 D3 G2 B2 D3 G2 B2 D3 B2",
          "G0 .. G0 G1 .. G0 .. G0 .. G0 G1 .. G0 .. D1 ..",
          "BD HH SD HH BD HH SD HH BD HH SD HH SD SD SD CP"},
         // C, faster still, to the last hit
         {"C5 .. G4 .. E4 .. G4 .. C5 .. .. .. xx .. .. ..",
          "m54 E3 G3 C3 E3 G3 C3 E3 C4 .. .. .. xx .. .. ..",
          "C1 .. C1 C2 .. C1 .. C1 .. C1 .. .. xx .. .. ..",
          "BD HH SD HH BD HH SD HH CP .. .. .. .. .. .. .."},
     }},
};

// Builds, saves and reports one example at a time and stops at the first failure. Songs saved
// before that stay in the folder: if the second score were wrong, demo.ptf would already have been
// written.
int runMakeExamples(const std::vector<std::string>& args) {
    if (args.size() != 1) return cliUsageError("make-examples");
    const std::string& dir = args[0];
    if (!cliCreateFolder(dir)) return 1;
    for (const Example& example : EXAMPLES) {
        Song song;
        std::string reason;
        if (!buildSong(example, song, reason)) {
            // The std::string is needed because two character pointers cannot be added. A message
            // reads like "score of demo.ptf: measure 2 voice 1 has 15 cells, not 16".
            cliError(std::string("score of ") + example.file + ": " + reason);
            return 1;
        }
        // The path join adds a separator only where one is missing, so the folder may be given
        // with or without a trailing slash.
        const std::string path = (std::filesystem::path(dir) / example.file).string();
        if (!saveSong(path, song, reason)) {
            cliFileError("save", path, reason);
            return 1;
        }
        // Reached only after a successful save, so each line printed stands for a song that was
        // written.
        std::printf("%s: \"%s\", %s\n", consoleText(path).c_str(), consoleText(song.name).c_str(),
                    countText(measureCount(song), "measure").c_str());
    }
    return 0;
}

// Constructing this object at start-up is what registers the command. No other code names it, so
// this source has to be linked into the program directly: a linker that takes objects from a
// static library only on demand could leave it out.
const CliRegistrar registered{{"make-examples", "make-examples DIR",
                               "write the demo songs (demo.ptf and others) into DIR",
                               runMakeExamples}};

} // namespace
