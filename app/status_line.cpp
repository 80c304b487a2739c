#include "app/status_line.h"

#include <string_view>

#include "edit/keys.h"
#include "gfx/dialog_glyphs.h"

namespace {

constexpr std::string_view CUT_MARK = "...";
// A base name cut from its start keeps at least this many cells of its end.
constexpr int SHORTEST_NAME = 12;

// A new message starts its own time, with no key seen yet.
void follow(const StatusMessage& status, StatusTiming& timing, StatusClock::time_point now) {
    if (timing.serial == status.serial) return;
    timing.serial = status.serial;
    timing.shownSince = now;
    timing.keySince = false;
}

// Rows of at most STATUS_CELLS cells, broken at the last space that fits (the space is dropped),
// or between characters where a row has none. Row `most` holds all that is left.
std::vector<std::string> wrapRows(std::string_view text, int most, const FallbackFont* font) {
    std::vector<std::string> rows;
    while (static_cast<int>(rows.size()) + 1 < most) {
        const std::string_view head = dialogTextHead(text, STATUS_CELLS, font);
        if (head.size() == text.size() || head.empty()) break;
        size_t end = head.size();
        size_t next = end;
        if (text[end] == ' ') {
            next = end + 1;
        } else if (const size_t space = head.rfind(' ');
                   space != std::string_view::npos && space > 0) {
            end = space;
            next = space + 1;
        }
        rows.emplace_back(text.substr(0, end));
        text = text.substr(next);
    }
    rows.emplace_back(text);
    return rows;
}

// The forms a file's path can take on the line, longest first: the whole path; without its
// first folders (".../songs/bad.ptf"); the base name alone; the base name cut from its start.
struct PathForms {
    std::string_view path;
    std::vector<size_t> folderCuts; // the '/' each shorter form keeps from
    size_t baseBegin = 0;
    int firstTailCells = 0; // cells of the longest cut base name; the others one fewer each
    size_t tails = 0;

    PathForms(std::string_view whole, const FallbackFont* font) : path(whole) {
        // A folder's path ends in '/', which then belongs to its base name.
        const size_t slash = whole.size() > 1 ? whole.rfind('/', whole.size() - 2) : whole.npos;
        baseBegin = slash == whole.npos ? 0 : slash + 1;
        const int cutCells = static_cast<int>(CUT_MARK.size());
        // Only forms shorter than the whole path (what they leave out is longer than the cut
        // mark), and the one that would keep only the base name is the base name alone.
        bool shorter = false;
        for (size_t at = whole.find('/'); baseBegin > 0 && at < baseBegin - 1;
             at = whole.find('/', at + 1)) {
            shorter = shorter || dialogTextCells(whole.substr(0, at), font) > cutCells;
            if (shorter) folderCuts.push_back(at);
        }
        const int baseCells = dialogTextCells(whole.substr(baseBegin), font);
        firstTailCells = baseCells - cutCells - 1;
        if (firstTailCells >= SHORTEST_NAME)
            tails = static_cast<size_t>(firstTailCells - SHORTEST_NAME + 1);
    }

    size_t count() const { return 1 + folderCuts.size() + (baseBegin > 0 ? 1 : 0) + tails; }

    std::string form(size_t i, const FallbackFont* font) const {
        if (i == 0) return std::string(path);
        --i;
        if (i < folderCuts.size())
            return std::string(CUT_MARK) + std::string(path.substr(folderCuts[i]));
        i -= folderCuts.size();
        const std::string_view base = path.substr(baseBegin);
        if (baseBegin > 0) {
            if (i == 0) return std::string(base);
            --i;
        }
        return std::string(CUT_MARK) +
               std::string(dialogTextTail(base, firstTailCells - static_cast<int>(i), font));
    }
};

} // namespace

void noteStatusKey(const StatusMessage& status, StatusTiming& timing, int key,
                   StatusClock::time_point now) {
    if (key == KEY_SHIFT || key == KEY_CONTROL || key == KEY_ALT) return;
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

std::vector<std::string> statusLineRows(const StatusMessage& status, const FallbackFont* font) {
    const std::string& text = status.text;
    if (text.empty()) return {};
    if (status.pathLength == 0 || status.pathBegin + status.pathLength > text.size())
        return wrapRows(text, STATUS_MAX_ROWS, font);
    const std::string_view all(text);
    const std::string_view before = all.substr(0, status.pathBegin);
    const std::string_view after = all.substr(status.pathBegin + status.pathLength);
    const PathForms forms(all.substr(status.pathBegin, status.pathLength), font);
    const auto line = [&](size_t form) {
        std::string composed(before);
        composed.append(forms.form(form, font)).append(after);
        return composed;
    };
    const size_t shortest = forms.count() - 1;
    for (int rows = 1; rows <= STATUS_MAX_ROWS; ++rows) {
        const auto fits = [&](size_t form) {
            return static_cast<int>(wrapRows(line(form), rows + 1, font).size()) <= rows;
        };
        if (!fits(shortest)) continue;
        // A shorter form does not need more rows, so the longest that fits is found by halving.
        size_t longest = 0;
        for (size_t fitting = shortest; longest < fitting;) {
            const size_t middle = longest + (fitting - longest) / 2;
            if (fits(middle))
                fitting = middle;
            else
                longest = middle + 1;
        }
        return wrapRows(line(longest), rows, font);
    }
    return wrapRows(line(shortest), STATUS_MAX_ROWS, font);
}

void drawStatusLine(Canvas& canvas, const StatusMessage& status) {
    const int fg = status.kind == STATUS_ERROR ? STATUS_ERROR_FG : STATUS_INFO_FG;
    std::vector<std::string> rows = statusLineRows(status, canvas.fallback);
    if (rows.empty()) rows.emplace_back();
    for (size_t i = 0; i < rows.size(); ++i)
        drawDialogText(canvas, STATUS_ROW + static_cast<int>(i), 0, rows[i], STATUS_CELLS, fg,
                       STATUS_BG);
}
