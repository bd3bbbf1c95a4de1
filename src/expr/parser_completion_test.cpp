// The bash completion offers every primary of the table, and nothing else.
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

#include "expr/parser.h"

namespace {

// The words of the completion script's list of primaries.
std::set<std::string> completed_primaries() {
    // A file that cannot be opened leaves the text empty, so it shows up below as a missing list.
    std::ifstream file(SOURCE_DIR "/completion/dirquest.bash");
    std::stringstream text;
    text << file.rdbuf();
    const std::string script = text.str();
    const std::string start = "_dirquest_primaries='";
    const size_t from = script.find(start);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void;
    // hence the separate early return.
    EXPECT_NE(std::string::npos, from) << "no list of primaries in the completion script";
    std::set<std::string> words;
    if (from == std::string::npos)
        return words;
    // The list runs up to the next single quote, so no word in it may contain one.
    std::istringstream list(script.substr(
        from + start.size(), script.find('\'', from + start.size()) - from - start.size()));
    for (std::string word; list >> word;)
        words.insert(word);
    return words;
}

// Each row erases its word from the offered set, so a name listed twice in the table fails the
// second time, and whatever remains at the end is unknown to the table.
TEST(PrimaryTable, EveryRowIsOfferedByTheBashCompletion) {
    std::set<std::string> offered = completed_primaries();
    for (const ParserTableEntry *row = primary_table; row->parser_name != nullptr; ++row) {
        if (row->type == ARG_NOOP)
            continue; // never typed
        const std::string name = row->parser_name;
        // Only these four are typed without a dash; "not" becomes "-not" and "-help" becomes
        // "--help".
        const std::string word =
            name == "!" || name == "(" || name == ")" || name == "," ? name : "-" + name;
        EXPECT_EQ(1u, offered.erase(word)) << word;
    }
    for (const std::string &extra : offered)
        ADD_FAILURE() << "offered but not in the table: " << extra;
}

} // namespace
