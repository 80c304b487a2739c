// The key handler's input mode and the deferred action it leaves for the main loop.
#pragma once

#include <cstdint>

// Held in Editor::editMode. Values 5 to 9 are never set; in them no prompt box is shown and
// no pending action is carried out.
enum EditMode : int32_t {
    MODE_EDIT = 0,    // normal editing
    MODE_NUMBER = 1,  // two-digit number entry
    MODE_TEXT = 2,    // track name entry
    MODE_CONFIRM = 3, // yes/no question
    MODE_FILE = 4,    // a file dialog is requested for this pass
    MODE_JAMM = 10,   // live mode: keys play notes
};

// Held in Editor::pendingAction.
enum PendingAction : int32_t {
    ACT_NONE = 0,
    ACT_SET_VOLUME = 1,
    ACT_SET_TEMPO = 2,
    ACT_SET_DECAY = 3,
    ACT_SET_SWING = 4,
    ACT_DELETE_MEASURE = 5,
    ACT_NAME_TRACK = 6,
    ACT_NEW_TRACK = 7,
    ACT_LOAD = 8,
    ACT_SAVE = 9,
    ACT_EXPORT_WAV = 10,
    ACT_QUIT = 11,
};
