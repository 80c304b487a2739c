// The README's key list and the manual page's KEYS section are the key table's: a binding or a
// help text changed in the table without them fails here, with the text they should hold.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "edit/help_page.h"

namespace {

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What stands between the line holding `begin` and the line holding `end`.
std::string between(const std::string& text, const std::string& begin, const std::string& end) {
    const size_t from = text.find(begin);
    if (from == std::string::npos) return "(no line with " + begin + ")";
    const size_t start = text.find('\n', from) + 1;
    const size_t stop = text.find(end, start);
    if (stop == std::string::npos) return "(no line with " + end + ")";
    return text.substr(start, text.rfind('\n', stop) + 1 - start);
}

TEST(KeyDocs, TheReadmeListsTheWrittenLayout) {
    const std::string readme = fileText(KOPA_SOURCE_DIR "/README.md");
    EXPECT_EQ(between(readme, "<!-- keys begin", "<!-- keys end"), keysMarkdown(writtenLayout()))
        << "README.md, between the keys markers, should read:\n"
        << keysMarkdown(writtenLayout());
}

TEST(KeyDocs, TheManualPageListsTheWrittenLayout) {
    const std::string manual = fileText(KOPA_SOURCE_DIR "/docs/kopa.1");
    EXPECT_EQ(between(manual, ".\\\" keys begin", ".\\\" keys end"), keysManual(writtenLayout()))
        << "docs/kopa.1, between the keys markers, should read:\n"
        << keysManual(writtenLayout());
}

// Every action with a key has its help text in the lists, in every layout.
TEST(KeyDocs, EveryBoundActionIsInTheLists) {
    for (const std::string& name : builtInLayoutNames()) {
        const KeyLayout& layout = *builtInLayout(name);
        const std::string listing = keyListing(layout);
        std::string rows;
        for (const KeyRow& row : keyRows(layout))
            rows += row.keys + "\n";
        for (int a = 0; a < ACTION_COUNT; ++a) {
            const KeyAction action = static_cast<KeyAction>(a);
            const std::vector<KeyBinding> keys = actionKeys(layout, action);
            if (keys.empty()) continue;
            const ActionInfo& info = actionInfo(action);
            EXPECT_NE(listing.find(info.name), std::string::npos) << name << " " << info.name;
            EXPECT_NE(rows.find(bindingName(keys.front())), std::string::npos)
                << name << " " << info.name;
        }
    }
}

} // namespace
