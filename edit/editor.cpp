// The editor's start values, the following of playback and the actions closed prompts leave.
#include "edit/editor.h"

#include "audio/playback.h"
#include "edit/keys.h"
#include "io/console_text.h"

namespace {

constexpr int32_t MIN_TEMPO = 10;
constexpr int32_t MIN_SWING = 9;

// The name without its trailing blanks; the first character always stays, so a name of blanks
// becomes one blank.
std::string trimmedName(const std::string& text) {
    size_t end = text.find_last_not_of(' ');
    end = end == std::string::npos ? 1 : end + 1;
    return text.substr(0, end);
}

} // namespace

// Names and reasons reach the line from files and users: what would hide or reorder characters
// is replaced, as on the console.
void postStatus(StatusMessage& status, StatusKind kind, std::string text) {
    status.text = consoleText(text);
    status.kind = kind;
    status.pathBegin = 0;
    status.pathLength = 0;
    ++status.serial;
    if (status.echo) status.echo(status);
}

void updateStatusAbout(StatusMessage& status, StatusKind kind, std::string_view before,
                       std::string_view path, std::string_view after) {
    const std::string shownBefore = consoleText(before), shownPath = consoleText(path);
    status.text = shownBefore + shownPath + consoleText(after);
    status.kind = kind;
    status.pathBegin = shownBefore.size();
    status.pathLength = shownPath.size();
    ++status.serial;
}

void postStatusAbout(StatusMessage& status, StatusKind kind, std::string_view before,
                     std::string_view path, std::string_view after) {
    updateStatusAbout(status, kind, before, path, after);
    if (status.echo) status.echo(status);
}

void Editor::keyDown(int key) {
    if (key == KEY_SHIFT) shiftDown = true;
    if (key == KEY_CONTROL) controlDown = true;
    if (key == KEY_ALT) altDown = true;
}

void Editor::keyUp(int key) {
    if (key == KEY_SHIFT) shiftDown = false;
    if (key == KEY_CONTROL) controlDown = false;
    if (key == KEY_ALT) altDown = false;
}

void Editor::resetEditor() {
    quitRequested = false;
    clipboardFull = false;
    clipboardOneVoice = false;
    editMode = MODE_EDIT;
    followPlayback = true;
    followEnabled = true;
    pendingAction = ACT_NONE;
    lossAfterExport_ = nullptr;
    exportCancelAsked = false;
    controlDown = false;
    shiftDown = false;
    altDown = false;
    helpOpen = false;
    resetCursor();
    newSong(song());
    file_.name.clear();
    refreshCursorValues();
    beginHistory();
}

// Where editing starts, after a new track and a load.
void Editor::resetCursor() {
    blockMarked = false;
    cursorVoice = 0;
    cursorStep = 0;
    octave = 3;
    setCursorMeasure(0);
}

// Reads only what the player publishes, never the installed job, which the callback may release
// at any moment. The measure heard comes first: the one rendered last can lie ahead of it by the
// stream's latency. Until the song is heard at all, the measure rendered stands in.
void Editor::followPlayingMeasure() {
    if (!followPlayback || !followEnabled) return;
    const HeardPosition heard = heardSong();
    if (heard.measure != NO_PLAYBACK)
        setCursorMeasure(heard.measure);
    else if (songPlaying())
        setCursorMeasure(playingMeasure(player));
    updateCursorValues();
}

bool Editor::songPlaying() const {
    return songSerial != 0 && player.startSerial == songSerial && isPlaying(player);
}

HeardPosition Editor::heardSong() const {
    const HeardPosition heard = heardPosition(player.playhead);
    if (songSerial == 0 || heard.serial != songSerial) return HeardPosition{};
    return heard;
}

void Editor::carryOutPendingAction() {
    if (editMode != MODE_EDIT || pendingAction == ACT_NONE) return;
    Song& song = this->song();
    const int measure = effectiveMeasure();
    const Cell old = song.measures[measure].at(cursorVoice, cursorStep);
    auto writeValue = [&](CommandType type, int32_t value) {
        writeCell(measure, cursorVoice, cursorStep, Cell{type, old.reserved, int16_t(value)},
                  DID_VALUE);
    };
    switch (pendingAction) {
    case ACT_SET_VOLUME:
        writeValue(CMD_VOLUME, entryValue);
        break;
    case ACT_SET_TEMPO:
        writeValue(CMD_TEMPO, entryValue > MIN_TEMPO ? entryValue : MIN_TEMPO);
        break;
    case ACT_SET_DECAY:
        writeValue(CMD_DECAY, entryValue);
        break;
    case ACT_SET_SWING:
        writeValue(CMD_SWING, entryValue > MIN_SWING ? entryValue : MIN_SWING);
        break;
    case ACT_DELETE_MEASURE:
        deleteMeasure(measure);
        break;
    case ACT_NAME_TRACK:
        renameSong(trimmedName(entryText));
        break;
    case ACT_NEW_TRACK: {
        Song fresh;
        newSong(fresh);
        replaceSong(std::move(fresh), std::string(), DID_NEW_TRACK);
        resetCursor();
        setBaseline();
        break;
    }
    case ACT_QUIT:
        quitRequested = true;
        break;
    default:
        break;
    }
    if (pendingAction >= ACT_SET_VOLUME && pendingAction <= ACT_SET_SWING) moveCursorOnAfterValue();
    pendingAction = ACT_NONE;
    updateCursorValues();
}

// One step on, into the next measure where there is one: the wrap that closes every key.
void Editor::moveCursorOnAfterValue() {
    ++cursorStep;
    wrapCursor();
}
