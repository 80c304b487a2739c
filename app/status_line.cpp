#include "app/status_line.h"

#include <algorithm>
#include <string_view>

#include "edit/keys.h"
#include "gfx/dialog_glyphs.h"

namespace {

constexpr std::string_view CUT_MARK = "...";

// A new message starts its own time, with no key seen yet.
void follow(const StatusMessage& status, StatusTiming& timing, StatusClock::time_point now) {
    if (timing.serial == status.serial) return;
    timing.serial = status.serial;
    timing.shownSince = now;
    timing.keySince = false;
}

} // namespace

void noteStatusKey(const StatusMessage& status, StatusTiming& timing, int key,
                   StatusClock::time_point now) {
    if (key == KEY_SHIFT || key == KEY_CONTROL) return;
    follow(status, timing, now);
    timing.keySince = true;
}

void expireStatus(StatusMessage& status, StatusTiming& timing, StatusClock::time_point now) {
    follow(status, timing, now);
    if (status.text.empty() || !timing.keySince) return;
    if (status.kind == STATUS_ERROR && now - timing.shownSince < ERROR_SHOWN_FOR) return;
    status.text.clear();
    status.pathBegin = status.pathLength = 0;
}

std::string statusLineText(const StatusMessage& status, const FallbackFont* font) {
    const std::string& text = status.text;
    if (dialogTextCells(text, font) <= STATUS_CELLS || status.pathLength == 0 ||
        status.pathBegin + status.pathLength > text.size())
        return text;
    const std::string_view all(text);
    const std::string_view before = all.substr(0, status.pathBegin);
    const std::string_view path = all.substr(status.pathBegin, status.pathLength);
    const std::string_view after = all.substr(status.pathBegin + status.pathLength);
    const int room = STATUS_CELLS - dialogTextCells(before, font) - dialogTextCells(after, font) -
                     static_cast<int>(CUT_MARK.size());
    // With a long reason the path keeps at least its last few cells (mostly the file's name),
    // and the line is cut at its end when drawn.
    constexpr int SHORTEST_PATH = 12;
    const int kept = std::max(room, SHORTEST_PATH);
    if (dialogTextCells(path, font) <= kept) return text;
    std::string shortened(before);
    shortened.append(CUT_MARK).append(dialogTextTail(path, kept, font)).append(after);
    return shortened;
}

void drawStatusLine(Canvas& canvas, const StatusMessage& status) {
    const int fg = status.kind == STATUS_ERROR ? STATUS_ERROR_FG : STATUS_INFO_FG;
    drawDialogText(canvas, STATUS_ROW, 0, statusLineText(status, canvas.fallback), STATUS_CELLS, fg,
                   STATUS_BG);
}
