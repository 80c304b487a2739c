// The in-window file dialog: a modal, keyboard-only chooser for the song to load, the song to save
// and the WAV file to export, drawn over the screen with the program's panels and font.
//
// The application opens one when a file request is pending, feeds it every key-pressed event
// (with the held Shift state, and whether it is a held key's repeat) and every text input event,
// and draws it each pass until finished() answers true; then it reads cancelled() and
// chosenPath(). Only listing a folder touches the file system.
//
// Typed characters come from one source: text input (UTF-8, as the keyboard layout makes it:
// Shift+digits, punctuation, dead keys, any script) when the display delivers it
// (takeTextInput), else the key codes below, as on a display that has no text events.
//
// Keys:
//   Up / Down, Page Up / Page Down, Home / End  move the selection in the list
//   Enter        after moving the selection: open the selected folder or choose the selected
//                file; otherwise choose the typed name or path (a typed folder is opened);
//                with an empty name and no selection made, nothing
//   Backspace    delete the last typed character; on an empty name a fresh press (not a held
//                key's repeat) goes to the parent folder
//   Escape       cancel the dialog (or, while "Overwrite? y/n" is asked, answer no)
//   y / n        answer "Overwrite? y/n" (typed as text when text input is taken)
//   Right        while the proposed name is selected: keep it for editing
//   typing       without text input: letters (Shift for capitals), digits, space, "." (46,
//                keypad 110), "-" (keypad 109, separator 108, minus 189), "_" (Shift with any
//                "-" key), "/" (keypad 111, slash 191), "+" (= 61, keypad 107)
//
// The name proposed when the dialog opens is selected: typing replaces it, Backspace clears it.
//
// Export offers a line of choices under the filter (offerExportOptions): the format, the
// measures and the voices. Tab moves to the next choice and on back to the name (Shift+Tab the
// other way); on a choice, Left / Right change it, digits type a measure number or turn a voice
// on and off, and any other typing goes back to the name. The defaults (8-bit 22050 Hz, all
// measures, all voices) are today's export, so Enter without Tab exports as it always has. Enter on
// a choice exports as from the name.
//   format    8-bit 22050 Hz, 16-bit 22050 Hz, 16-bit 44100 Hz, or a MIDI file (the list and
//             the name's extension are then those of .mid files)
//   measures  first and last, counted from 1; the end being typed may pass the other, which
//             follows it once the field is left
//   voices    all, one file per voice (stems), or any set of voices 1 to 4
//
// Choices made here: the default extension of the kind is added to a typed name unless it
// already ends with it, case ignored ("v1.2 final" gives "v1.2 final.ptf"); Load takes a typed
// name that exists as it is. A path whose folder does not exist is refused with a message; Load
// also refuses a file that does not exist (the user stays in the dialog instead of getting a
// failed load); Save and Export ask "Overwrite? y/n" for an existing file. Names starting with
// "." are not listed. With a root, ".." is not offered in the root itself and Backspace stops
// there.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "audio/wav_export.h"

struct Canvas;

enum class FileDialogKind { Load, Save, Export };

struct FileDialogEntry {
    std::string name; // file or folder name as stored on disk (bytes); ".." for the parent
    bool isFolder = false;
};

class FileDialog {
  public:
    // startFolder: where the dialog opens (empty or missing: the working directory).
    // proposedName: the name put into the name field (export passes "").
    // root: when not empty, the one folder (with those below it) the dialog shows and chooses
    // in, for a host that keeps files only there; a start folder outside it opens the root, and
    // a typed path that leads out of it is refused with a message.
    FileDialog(FileDialogKind kind, const std::string& startFolder, const std::string& proposedName,
               const std::string& root = "");

    void handleKey(int key, bool shiftDown, bool repeat = false);
    // Typed text; control characters and bytes that are not UTF-8 are dropped.
    void handleText(const std::string& utf8);
    // Characters come from handleText only (the display delivers text input).
    void takeTextInput(bool on) { textInput_ = on; }
    // Export: shows the line of choices for a song of `measures` measures. While the mute keys
    // leave only some voices heard, those voices are one of the choices; every voice is still
    // the default.
    void offerExportOptions(int measures, uint8_t heardVoices = ALL_VOICES);
    // What the line of choices says (the defaults when it is not offered).
    const ExportOptions& exportOptions() const { return options_; }

    // The line of choices as it is drawn, for drawing and tests.
    std::string optionsText() const;

    bool finished() const { return finished_; }
    bool cancelled() const { return cancelled_; }
    // Absolute, normalised path of the chosen file; empty until a file is chosen.
    const std::string& chosenPath() const { return chosenPath_; }

    // Draws the dialog over whatever the canvas holds; never writes outside the buffer.
    void draw(Canvas& canvas) const;

    // What the dialog shows, for drawing and tests.
    FileDialogKind kind() const { return kind_; }
    const std::string& folder() const { return folder_; }
    const std::vector<FileDialogEntry>& entries() const { return entries_; }
    const std::string& message() const { return message_; } // last refusal, or empty
    const char* title() const;
    const char* filterText() const; // "ptf (*.ptf)", "wav (*.wav)" or "mid (*.mid)"

    // Rows of the list shown at once; Page Up/Down move by this many.
    static constexpr int LIST_ROWS = 12;
    // Longest name the field accepts, in bytes.
    static constexpr std::size_t MAX_NAME = 2047;

  private:
    // The choice that takes the keys, or the name field.
    enum class Field { Name, Format, From, To, Voices };

    FileDialogKind kind_;
    std::string root_; // clean and absolute, or empty
    std::string folder_;
    std::vector<FileDialogEntry> entries_;
    int selected_ = -1; // -1 while nothing is highlighted
    int firstVisible_ = 0;
    std::string name_;
    // The proposed name, untouched since the dialog opened: the next typed text replaces it.
    bool nameSelected_ = false;
    bool textInput_ = false;
    // True after the selection was moved and until the next typed key, so Enter acts on the
    // selected entry rather than on the typed name.
    bool listActive_ = false;
    std::string message_;
    bool askingOverwrite_ = false;
    std::string pendingPath_;
    std::string chosenPath_;
    bool finished_ = false;
    bool cancelled_ = false;
    // The line of choices: shown when songMeasures_ > 0.
    int songMeasures_ = 0;
    ExportOptions options_;
    uint8_t heardVoices_ = ALL_VOICES;
    Field focus_ = Field::Name;
    bool freshNumber_ = true; // the next digit starts a new measure number

    struct OptionPiece {
        std::string text;
        Field field; // Name: text between the choices
    };
    std::vector<OptionPiece> optionPieces() const;
    void settleRange();
    void moveFocus(int delta);
    void changeOption(int delta);
    void typeOptionDigit(int digit);

    bool insideRoot(const std::string& cleanPath) const;
    bool refuseOutsideRoot(const std::string& cleanPath);
    bool enterFolder(const std::string& path);
    void moveSelection(int delta);
    void selectEntry(int index);
    void chooseSelected();
    void chooseTyped();
    void choosePath(const std::string& path);
    void typeText(const std::string& text);
    void eraseLastChar();
};
