// What q7sim's help, its manual page and the README say, alike: the exit
// statuses, and the options.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apps/options/option_table.h"
#include "apps/options/options.h"
#include "tests/support/files.h"

namespace apps {
namespace {

ParsedOptions parse(std::vector<std::string> args) {
    std::vector<const char*> argv{"q7sim"};
    for (const auto& a : args) argv.push_back(a.c_str());
    return parse_sim_options(static_cast<int>(argv.size()), argv.data());
}

std::string file_text(const std::string& path) {
    return testproc::read_file(path);
}

// The exit statuses, alike in q7sim's help, the manual pages and the
// README: each document has an entry for each status, and each entry the
// cases of its own.
struct StatusDoc {
    const char* name;
    std::string text;                  // the document's exit status part
    std::vector<std::string> entries;  // how it starts each status' entry
};

std::string between(const std::string& text, const std::string& from, const std::string& to) {
    const size_t a = text.find(from);
    if (a == std::string::npos) return "";
    const size_t b = text.find(to, a + from.size());
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// The text of each entry: from its start to the next one's.
std::vector<std::string> entry_texts(const StatusDoc& d) {
    std::vector<std::string> out;
    for (size_t i = 0; i < d.entries.size(); ++i) {
        const size_t at = d.text.find(d.entries[i]);
        if (at == std::string::npos) {
            out.push_back("");
            continue;
        }
        const size_t end =
            i + 1 < d.entries.size() ? d.text.find(d.entries[i + 1], at) : std::string::npos;
        out.push_back(d.text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return out;
}

TEST(ExitStatuses, AreListedAlikeInTheHelpTheManualAndTheReadme) {
    const std::string src = Q7_SOURCE_DIR;
    const ParsedOptions help = parse({"--help"});
    ASSERT_EQ(help.outcome, ParsedOptions::Help);
    const std::vector<StatusDoc> docs = {
        {"help",
         between(help.text, "Exit status:", "\n\n"),
         {"0, the demo's own", "; 1 when", "; 2 for", "; 3 when", "; 4 when", "A signal"}},
        {"q7sim.1",
         between(file_text(src + "/man/q7sim.1"), ".SH EXIT STATUS", ".SH "),
         {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 128+N\n"}},
        {"README",
         between(file_text(src + "/README.md"), "### Exit statuses", "### "),
         {"| the demo's own, 0 |", "| 1 |", "| 2 |", "| 3 |", "| 4 |", "| 128+N"}},
    };
    // What each status' entry speaks of, in every document.
    const std::vector<std::vector<std::string>> cases = {
        {"--help", "--version", "--print-config"},
        {"trace", "memory", "--print-config"},
        {"bad option", "file"},
        {"spent", "60 s"},
        {"--fail-on-error", "error"},
        {"signal"},
    };
    for (const auto& d : docs) {
        ASSERT_FALSE(d.text.empty()) << d.name;
        const auto texts = entry_texts(d);
        for (size_t i = 0; i < texts.size(); ++i) {
            ASSERT_FALSE(texts[i].empty()) << d.name << ": no entry " << d.entries[i];
            std::string t = texts[i];
            // Roff's "\-" and "\~" as text.
            for (size_t at; (at = t.find("\\-")) != std::string::npos;) t.erase(at, 1);
            for (size_t at; (at = t.find("\\~")) != std::string::npos;) t.replace(at, 2, " ");
            for (char& c : t)
                if (c == '\n') c = ' ';
            for (const auto& says : cases[i])
                EXPECT_NE(t.find(says), std::string::npos)
                    << d.name << ", " << d.entries[i] << ": no \"" << says << "\" in " << t;
        }
    }
    // q7demo takes no options: its page has no status 2, the others as q7sim's.
    const std::string demo = between(file_text(src + "/man/q7demo.1"), ".SH EXIT STATUS", ".SH ");
    for (const char* entry : {".B 0\n", ".B 1\n", ".B 3\n", ".B 128+N\n"})
        EXPECT_NE(demo.find(entry), std::string::npos) << entry;
    EXPECT_EQ(demo.find(".B 2\n"), std::string::npos);
}

// The names of the options a text speaks of: "--NAME" (in roff, \-\-NAME).
std::set<std::string> option_names(std::string text) {
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    std::set<std::string> names;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < text.size() &&
               (std::islower(static_cast<unsigned char>(text[end])) ||
                std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
            ++end;
        if (end > at + 2 && std::islower(static_cast<unsigned char>(text[at + 2])))
            names.insert(text.substr(at + 2, end - at - 2));
    }
    return names;
}

// q7sim's help, its manual page and the README speak of the same options:
// those of the table, each one.
TEST(OptionDocs, HelpManualAndReadmeDescribeTheSameOptions) {
    const std::string src = Q7_SOURCE_DIR;
    std::set<std::string> table;
    for (const OptionSpec& o : sim_option_table()) table.insert(std::string(o.name));

    // The help: a line for each option.
    std::set<std::string> help;
    const ParsedOptions h = parse({"--help"});
    ASSERT_EQ(h.outcome, ParsedOptions::Help);
    std::istringstream lines(h.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -h,--help", 0) == 0) help.insert("help");
        if (line.rfind("  --", 0) != 0) continue;
        const auto names = option_names(line.substr(0, line.find(' ', 4)));
        help.insert(names.begin(), names.end());
    }
    EXPECT_EQ(help, table) << "the help";

    // The manual page: an item for each option in OPTIONS, and no other.
    const std::string page = file_text(src + "/man/q7sim.1");
    const size_t from = page.find(".SH OPTIONS"), to = page.find(".SH KEY SCRIPTS");
    ASSERT_NE(from, std::string::npos);
    const std::string options = page.substr(from, to - from);
    std::set<std::string> items;
    std::istringstream man(options);
    bool item = false;
    for (std::string line; std::getline(man, line);) {
        if (item) {
            const auto names = option_names(line);
            items.insert(names.begin(), names.end());
        }
        item = line == ".TP";
    }
    EXPECT_EQ(items, table) << "the manual page's items";
    EXPECT_EQ(option_names(options), table) << "the manual page's OPTIONS";

    // The README: each option, and beside them only those of q7demo-isa and
    // of the tools it shows.
    std::set<std::string> readme = option_names(file_text(src + "/README.md"));
    for (const std::string& name : table) EXPECT_TRUE(readme.count(name)) << name << ": README";
    for (const char* other : {"board-is-installed", "prefix", "missing", "install", "build",
                              "test-dir", "cflags", "libs", "static"})
        readme.erase(other);
    for (const std::string& name : readme) EXPECT_TRUE(table.count(name)) << name << ": README";
}

}  // namespace
}  // namespace apps
