// The number, name and yes/no prompts. A prompt is the pair (editMode, pendingAction): closing
// it with a yes, a finished entry or Enter leaves the action for the main loop; cancelling it
// clears the action.
#include "edit/editor.h"
#include "edit/keys.h"

namespace {

constexpr int NUMBER_DIGITS = 2;
constexpr size_t NAME_BUFFER = 40;

bool isDigitKey(int key) {
    return key >= KEY_0 && key <= KEY_9;
}
bool isLetterKey(int key) {
    return key >= KEY_A && key <= KEY_Z;
}

} // namespace

void Editor::openNumberPrompt(PendingAction action) {
    editMode = MODE_NUMBER;
    pendingAction = action;
    entryText = std::string(NUMBER_DIGITS, ' ');
    entryPos = 0;
}

// The user types at the end of the old name, over the blanks that fill it out to 40 characters;
// a name of 40 characters or more is taken whole, so the prompt closes at the next key.
void Editor::openNamePrompt() {
    editMode = MODE_TEXT;
    pendingAction = ACT_NAME_TRACK;
    entryText = song().name;
    entryPos = static_cast<int32_t>(entryText.size());
    if (entryText.size() < NAME_BUFFER) entryText.resize(NAME_BUFFER, ' ');
}

void Editor::openConfirmation(PendingAction action, const char* question) {
    editMode = MODE_CONFIRM;
    pendingAction = action;
    entryText = question;
}

// A running export is asked about first: quitting would drop it, and a new track is a fresh
// start. With nothing to lose the action goes ahead at once, exactly as after a y; a quit that
// always asks then says only what it asks.
void Editor::confirmLoss(PendingAction action, const char* question) {
    const bool asks = isModified() || (action == ACT_QUIT && quitAlwaysAsks);
    const char* shown = asks && !isModified() ? "Quit?" : question;
    openConfirmation(action, shown);
    if (exportRunsAlongside) {
        lossAfterExport_ = shown;
        entryText = "An export is running: cancel it? y/n";
        return;
    }
    if (!asks) editMode = MODE_EDIT;
}

// The main loop opens the dialog for the action on its next pass.
void Editor::openFileRequest(PendingAction action) {
    editMode = MODE_FILE;
    pendingAction = action;
}

// The digits and characters typed are the keys themselves; closing, cancelling and erasing come
// from the key table.
void Editor::numberKey(const InputEvent& event) {
    if (event.kind != INPUT_KEY) return;
    const int key = event.key;
    const KeyAction action = findAction(keyLayout, KEYS_ENTRY, event);
    if (isDigitKey(key) && entryPos < NUMBER_DIGITS) {
        entryText[entryPos++] = static_cast<char>(key);
    } else if (action == ACTION_ENTRY_DONE) {
        // Enter before the second digit takes the one digit typed; with none typed there is no
        // value, and the prompt is cancelled as by Escape.
        editMode = MODE_EDIT;
        if (entryPos == 1)
            entryValue = entryText[0] - '0';
        else
            pendingAction = ACT_NONE;
    } else if (action == ACTION_ENTRY_CANCEL) {
        editMode = MODE_EDIT;
        pendingAction = ACT_NONE;
    }
    if (entryPos == NUMBER_DIGITS) {
        editMode = MODE_EDIT;
        entryValue = (entryText[0] - '0') * 10 + (entryText[1] - '0');
    }
}

void Editor::textKey(const InputEvent& event) {
    if (event.kind != INPUT_KEY) return;
    const int key = event.key;
    char typed = 0;
    if (isLetterKey(key))
        typed = static_cast<char>(event.shift() ? key : key - 'A' + 'a');
    else if (isDigitKey(key))
        typed = static_cast<char>(key);
    else if (key == KEY_SPACE)
        typed = ' ';
    else if (key == KEY_EQUALS || key == KEY_ADD)
        typed = '+';
    else if (key == KEY_SEPARATOR || key == KEY_SUBTRACT)
        typed = '-';

    const KeyAction action = typed != 0 ? ACTION_NONE : findAction(keyLayout, KEYS_ENTRY, event);
    const int32_t length = static_cast<int32_t>(entryText.size());
    if (typed != 0) {
        if (entryPos < length) entryText[entryPos++] = typed;
    } else if (action == ACTION_ENTRY_ERASE) {
        if (entryPos >= 1) entryText[--entryPos] = ' ';
    } else if (action == ACTION_ENTRY_DONE) {
        editMode = MODE_EDIT;
    } else if (action == ACTION_ENTRY_CANCEL) {
        editMode = MODE_EDIT;
        pendingAction = ACT_NONE;
    }
    if (entryPos == length) {
        editMode = MODE_EDIT;
        entryValue = 0;
    }
}

void Editor::confirmKey(const InputEvent& event) {
    const KeyAction action = findAction(keyLayout, KEYS_CONFIRM, event);
    const char* lossQuestion = lossAfterExport_;
    if (action == ACTION_YES || action == ACTION_NO) lossAfterExport_ = nullptr;
    if (action == ACTION_YES && lossQuestion) {
        exportCancelAsked = true;
        openConfirmation(pendingAction, lossQuestion);
        if (!isModified()) editMode = MODE_EDIT;
    } else if (action == ACTION_YES) {
        editMode = MODE_EDIT;
    } else if (action == ACTION_NO) {
        editMode = MODE_EDIT;
        pendingAction = ACT_NONE;
    }
}
