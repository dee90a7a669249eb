/*
 * Turns the command line, and a config file when one is named, into a ParsedOptions that holds the
 * settings, a text to print, or one error message. parse_sim_options registers the options with
 * CLI11 and runs its parse; during that parse ConfigFile reads the file through ConfigReader and
 * hands back the entries that the command line has not overridden. Many values arrive as plain
 * text and are converted only after the parse, so that a message can name either the option or the
 * file's line. ConfigState is shared by both phases: the file reading fills in lines and faults,
 * and the later checks look them up.
 */
#include "apps/common/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "apps/common/plot.h"
#include "apps/common/version.h"

namespace apps {

namespace {

// Gives -1 both for a character that is no digit and for a digit too large for the base: 'a' has
// the value 10, so it passes in base 16 and fails in base 10.
int digit_value(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

// Digits in a base, as long as the value stays at most max.
std::optional<uint64_t> parse_digits(std::string_view s, int base, uint64_t max) {
    // No digits is a failure, not zero, so "" and a bare "0x" (whose rest is empty) are both
    // refused by the callers.
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        const int d = digit_value(c, base);
        if (d < 0) return std::nullopt;
        // The sum cannot wrap as long as max is far below the 64-bit range. v is at most max
        // before each step, so with max 0xFFFFFFFF and base 16 it stays below 2^36 here, and the
        // next line then stops it.
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > max) return std::nullopt;
    }
    return v;
}

// Tells only that the prefix is there; whether digits follow is left to parse_digits. A sign
// before the prefix makes this false.
bool is_hex_prefix(std::string_view s) {
    return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

// A value as a message shows it: quoted, on one line, not too long.
std::string in_quotes(const std::string& s) {
    return sim::shown(s, 200);
}

// Reads a file whole, at most `limit` bytes (one byte beyond tells a file
// that is longer). A read error counts too: a directory opens, then fails
// to read. Returns what is wrong ("" when nothing is).
std::string read_file(const std::string& path, size_t limit, std::string& text) {
    // Cleared first, so that a caller never sees old text next to an error. After a read error the
    // text may hold the part read before it.
    text.clear();
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return std::strerror(errno);
    char buf[65536];
    // Each read asks for no more than what is left up to limit + 1 bytes, so the subtraction
    // cannot go below zero while the loop condition holds. With a limit of 0 it reads a single
    // byte at most, which is enough to learn whether reading works.
    for (size_t n; text.size() <= limit &&
                   (n = std::fread(buf, 1, std::min(sizeof buf, limit + 1 - text.size()), in)) > 0;)
        text.append(buf, n);
    // Kept before fclose, which may set errno itself and so hide the reason for the failed read.
    const int read_errno = errno;
    const bool failed = std::ferror(in);
    std::fclose(in);
    if (failed) return std::strerror(read_errno);
    return "";
}

// The config file's text, as entries. Errors say the line.
struct ConfigValue {
    // The value with quotes removed and escapes resolved; a bare word stands here just as written.
    std::string text;
    // Tells "true" in quotes from a bare true, which the text alone no longer shows. ConfigFile
    // refuses the quoted one where it wants true or false.
    bool quoted = false;
    // The value's own line, which differs from the entry's line when an array runs over several
    // lines.
    int line = 0;
};

// One KEY = VALUE of the file. Without an array there is exactly one value; with an array there
// may be none, as in "KEY = []".
struct ConfigEntry {
    std::string key;
    int line = 0;
    bool array = false;
    std::vector<ConfigValue> values;
};

// Thrown by ConfigReader::fail and caught in ConfigFile::from_config, which puts the file's name
// before it. It is no CLI11 exception, so it must not get past that function.
struct ConfigSyntaxError {
    int line;
    std::string what;
};

// A one-pass reader with a single position and no backtracking. It knows the form of the file but
// not the options: names, duplicates and the kind of value are checked by ConfigFile. The first
// error ends the reading by an exception, so there are no partial results.
class ConfigReader {
   public:
    explicit ConfigReader(std::string_view text) : t_(text) {}

    std::vector<ConfigEntry> read() {
        std::vector<ConfigEntry> out;
        // A byte order mark, as some editors write at the start.
        if (at("\xEF\xBB\xBF")) p_ = 3;
        // Each round takes one line that is blank or a comment, or one whole entry. An entry
        // leaves its line break unread, and the next round takes that as the end of an empty line,
        // so lines are counted in one place.
        for (;;) {
            skip_blanks();
            skip_comment();
            if (eof()) break;
            if (peek() == '\n') {
                next_line();
                continue;
            }
            ConfigEntry e;
            // Taken before the value is read, as an array may move line_ further down.
            e.line = line_;
            const size_t start = p_;
            // The key ends at a blank, '=', '#' or the line's end. In "a b = 1" the key is "a",
            // and the 'b' found where '=' should be makes the entry fail.
            while (!eof() && std::string_view(" \t\r\n=#").find(peek()) == std::string_view::npos)
                ++p_;
            e.key = std::string(t_.substr(start, p_ - start));
            skip_blanks();
            if (e.key.empty() || eof() || peek() != '=') {
                // On the last line find gives npos, and npos - start is still a huge count, which
                // substr cuts to what is left of the text.
                const std::string_view rest = t_.substr(start, t_.find('\n', start) - start);
                fail(e.key.empty() ? sim::shown(rest, 40) + ": want KEY = VALUE"
                                   : e.key + ": want KEY = VALUE");
            }
            ++p_;
            skip_blanks();
            // The bracket decides the kind of entry before any value is read, since read_value
            // itself refuses a '['.
            if (!eof() && peek() == '[') {
                e.array = true;
                ++p_;
                read_array(e);
            } else {
                e.values.push_back(read_value(e.key));
            }
            skip_blanks();
            skip_comment();
            // Anything left on the line is an error, so "x = 1 2" and "x = 1,2" fail instead of
            // losing their second part. A carriage return was skipped as a blank, so CRLF lines
            // pass.
            if (!eof() && peek() != '\n') fail(e.key + ": want one value on the line");
            out.push_back(std::move(e));
        }
        return out;
    }

   private:
    bool eof() const { return p_ >= t_.size(); }
    // Needs !eof() first: there is no bounds check here, and every caller tests for the end before
    // looking.
    char peek() const { return t_[p_]; }
    bool at(std::string_view s) const { return t_.substr(p_).starts_with(s); }
    // Call it only when the position is at a line break. It is the one place where line_ grows,
    // which keeps the line in messages right.
    void next_line() {
        ++p_;
        ++line_;
    }
    // Reports the line where the reader stands now. For an array that is never closed this is
    // where the text ended, not where the array began.
    [[noreturn]] void fail(const std::string& what) const { throw ConfigSyntaxError{line_, what}; }
    void skip_blanks() {
        while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\r')) ++p_;
    }
    // Stops at the line break and leaves it there, for next_line to count.
    void skip_comment() {
        if (!eof() && peek() == '#')
            while (!eof() && peek() != '\n') ++p_;
    }
    // Blanks, comments and line breaks, inside an array.
    void skip_space() {
        // Loops because each line break may be followed by more blanks, another comment or another
        // break. It ends at the first character that means something, or at the end of the text.
        for (;;) {
            skip_blanks();
            skip_comment();
            if (eof() || peek() != '\n') return;
            next_line();
        }
    }

    // Starts just after '[' and leaves the position just after ']'. The closing bracket is tested
    // both before a value and after one, so "[]" and a comma before the bracket, as in "[1, 2,]",
    // are accepted, while "[,]" fails as a missing value.
    void read_array(ConfigEntry& e) {
        for (;;) {
            skip_space();
            if (eof()) fail(e.key + ": array not closed");
            if (peek() == ']') {
                ++p_;
                return;
            }
            e.values.push_back(read_value(e.key));
            skip_space();
            if (eof()) fail(e.key + ": array not closed");
            if (peek() == ',') {
                ++p_;
                continue;
            }
            if (peek() == ']') {
                ++p_;
                return;
            }
            fail(e.key + ": want \",\" or \"]\" after a value in the array");
        }
    }

    // Callers skip blanks first, so the position is at the value's first character or at something
    // that means there is none. The value ends up without its surroundings; what follows it is for
    // the caller to check.
    ConfigValue read_value(const std::string& key) {
        ConfigValue v;
        v.line = line_;
        if (eof() || peek() == '\n' || peek() == '#' || peek() == ',' || peek() == ']')
            fail(key + ": no value");
        if (peek() == '[') fail(key + ": want a value, not an array in an array");
        // Tested before the single quotes: otherwise the first two of three quotes would read as
        // an empty string, and the message would be about what comes after it.
        if (at("\"\"\"") || at("'''")) fail(key + ": multi-line strings are not read (write \\n)");
        if (peek() == '"') {
            v.quoted = true;
            v.text = read_basic(key);
        } else if (peek() == '\'') {
            v.quoted = true;
            ++p_;
            // A '...' string takes its characters as they are, backslashes too, so it has no way
            // to hold a single quote. A line break before the closing quote is an error.
            const size_t start = p_;
            while (!eof() && peek() != '\'' && peek() != '\n') ++p_;
            if (eof() || peek() != '\'') fail(key + ": string not closed");
            v.text = std::string(t_.substr(start, p_ - start));
            ++p_;
        } else {
            // A bare word has at least one character, since blanks were skipped and the other
            // characters that end it were refused above. It ends at ',' and ']' outside arrays
            // too.
            const size_t start = p_;
            while (!eof() && std::string_view(" \t\r\n#,]").find(peek()) == std::string_view::npos)
                ++p_;
            v.text = std::string(t_.substr(start, p_ - start));
        }
        return v;
    }

    // A "..." string and its escapes.
    std::string read_basic(const std::string& key) {
        // Steps over the opening quote. On return the position is just after the closing one.
        ++p_;
        std::string s;
        for (;;) {
            if (eof() || peek() == '\n') fail(key + ": string not closed");
            const char c = t_[p_++];
            if (c == '"') return s;
            if (c != '\\') {
                s += c;
                continue;
            }
            // The backslash was the last character of the text or the line, so there is no escape
            // letter to read.
            if (eof() || peek() == '\n') fail(key + ": string not closed");
            const char e = t_[p_++];
            switch (e) {
                case 'b':
                    s += '\b';
                    break;
                case 't':
                    s += '\t';
                    break;
                case 'n':
                    s += '\n';
                    break;
                case 'f':
                    s += '\f';
                    break;
                case 'r':
                    s += '\r';
                    break;
                case 'e':
                    s += '\x1B';
                    break;
                case '"':
                    s += '"';
                    break;
                case '\\':
                    s += '\\';
                    break;
                case 'u':
                case 'U': {
                    const size_t n = e == 'u' ? 4 : 8;
                    // Near the end of the text substr gives fewer than n characters, and the cut
                    // at the first character that is no hex digit may shorten them further. Either
                    // way the length test below catches it.
                    std::string_view digits = t_.substr(p_, n);
                    digits = digits.substr(
                        0, std::min(digits.find_first_not_of("0123456789abcdefABCDEF"),
                                    digits.size()));
                    // Eight hex digits are at most 0xFFFFFFFF, so the limit cannot make this fail.
                    // It is empty only when there are no digits at all, and the length is tested
                    // before *cp is used for that reason.
                    const auto cp = parse_digits(digits, 16, 0xFFFFFFFFu);
                    // A code point, not a surrogate.
                    if (digits.size() < n || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF))
                        fail(key + ": bad escape " +
                             sim::shown(t_.substr(p_ - 2, digits.size() + 2)));
                    // Moves on only after the checks, because the error message steps back two
                    // characters from here to show the escape with its backslash.
                    p_ += n;
                    append_utf8(s, static_cast<uint32_t>(*cp));
                    break;
                }
                default:
                    fail(key + ": bad escape " + sim::shown(t_.substr(p_ - 2, 2)));
            }
        }
    }

    // Writes one to four bytes by the size of the code point; the caller has already refused
    // surrogates and values above 0x10FFFF. For 0xE9 the second branch gives 0xC0|3 and 0x80|0x29,
    // the bytes C3 A9; for 0x20AC the third gives E2 82 AC.
    static void append_utf8(std::string& s, uint32_t cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // A view, not a copy: the text must outlive the reader. The entries it returns hold their own
    // strings and do not depend on it.
    std::string_view t_;
    // Never beyond the end of the text, which at() relies on: substr throws for a start past the
    // end.
    size_t p_ = 0;
    // Counted from 1. Strings and bare words cannot cross a line break, so only blank space
    // between items has to count lines.
    int line_ = 1;
};

// What the config file gave, for the messages after the parse, and how
// the options are printed.
struct ConfigState {
    // Must be set before the parse, as must option, repeatable and opposites: from_config uses all
    // four.
    const CLI::App* app = nullptr;
    CLI::Option* option = nullptr;       // --config
    std::string path;                    // the file read
    // Keyed by the name without dashes. An option that the command line overrode is not entered,
    // so its absence means "name it as a command line option".
    std::map<std::string, int> line_of;  // the options taken from the file: their lines
    // One line for each value handed to CLI11, in the same order, so an index into the parsed
    // values finds the line too. Empty when the values came from the command line.
    std::vector<int> value_lines;        // the repeatable option's values: their lines
    // Set just before a FileError is thrown. If it is still empty when one is caught, the error
    // came from CLI11 itself.
    std::string fault;                   // what is wrong with the file
    // Names without dashes, as the option's single name has them.
    std::set<std::string> quoted;        // options whose values are printed in quotes
    std::string repeatable;              // the one repeatable option
    // Pairs of options of which one is given.
    std::vector<std::pair<std::string, std::string>> opposites;

    std::string at(int line) const { return path + ":" + std::to_string(line) + ": "; }
    // How a message names an option: "--board-port", or "FILE:LINE:
    // board-port" when the file gave it.
    std::string source(const std::string& name) const {
        const auto it = line_of.find(name);
        return it == line_of.end() ? "--" + name : at(it->second) + name;
    }
};

// CLI11's config file support, in the form described in options.h: the
// file is read here, each entry checked against the options, and the
// options in force written back in the same form.
class ConfigFile : public CLI::Config {
   public:
    explicit ConfigFile(ConfigState& state) : s_(state) {}

    std::vector<CLI::ConfigItem> from_config(std::istream&) const override {
        // The file is read again by name, for a reason when it cannot be.
        const auto& files = s_.option->results();
        // Each fault() below throws, so the code after it may count on the condition having been
        // met.
        if (files.size() != 1) fault("--config: give it once");
        s_.path = files.front();
        std::string text;
        const std::string wrong = read_file(s_.path, kMaxConfigSize, text);
        if (!wrong.empty()) fault("--config: cannot read " + in_quotes(s_.path) + ": " + wrong);
        // Holds only for a file longer than the limit, because read_file takes one byte more than
        // the limit when it is there.
        if (text.size() > kMaxConfigSize) {
            char too_long[64];
            std::snprintf(too_long, sizeof too_long, "file too long (at most %zu bytes)",
                          kMaxConfigSize);
            fault("--config: " + in_quotes(s_.path) + ": " + too_long);
        }
        std::vector<ConfigEntry> entries;
        try {
            entries = ConfigReader(text).read();
        } catch (const ConfigSyntaxError& e) {
            fault(s_.at(e.line) + e.what);
        }

        const CLI::App* app = s_.app;
        // item_of maps a key to an index in found, not to a pointer, since found may move its
        // items as it grows. Only the repeatable option can come back to an item it already has.
        std::vector<CLI::ConfigItem> found;
        std::map<std::string, size_t> item_of;
        std::set<std::string> seen;
        for (const ConfigEntry& e : entries) {
            // Checks come before the question of who wins, so a wrong entry is an error even when
            // the command line overrides it.
            const std::string where = s_.at(e.line) + e.key;
            const bool name_like =
                !e.key.empty() && e.key[0] != '-' &&
                e.key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
                    std::string::npos;
            const CLI::Option* op = name_like ? app->get_option_no_throw("--" + e.key) : nullptr;
            if (!op) fault(where + ": no such option");
            if (!op->get_configurable()) fault(where + ": not read from a config file");
            const bool repeatable = e.key == s_.repeatable;
            if (!repeatable && !seen.insert(e.key).second) fault(where + ": given twice");
            if (e.array && !repeatable) fault(where + ": want one value, not an array");
            if (op->get_expected_min() == 0) {
                // There is a value to look at: an array was refused above for such an option, and
                // an entry without an array has exactly one.
                const ConfigValue& v = e.values.front();
                if (v.quoted || (v.text != "true" && v.text != "false"))
                    fault(where + ": bad value " + in_quotes(v.text) + " (want true or false)");
            }
            // The command line wins, over the option and over its opposite.
            if (op->count() > 0 || opposite_given(e.key) || e.values.empty()) continue;
            // Keeps the first line when the repeatable option appears again; the lines of its
            // single values go to value_lines. An entry with an empty array never gets here and
            // counts as not given.
            s_.line_of.emplace(e.key, e.line);
            const auto [it, fresh] = item_of.emplace(e.key, found.size());
            if (fresh) {
                found.emplace_back();
                found.back().name = e.key;
            }
            for (const ConfigValue& v : e.values) {
                found[it->second].inputs.push_back(v.text);
                if (repeatable) s_.value_lines.push_back(v.line);
            }
        }
        return found;
    }

    // The options given (on the command line or in the file), in the
    // order of the help.
    std::string to_config(const CLI::App* app, bool, bool, std::string) const override {
        std::string out;
        // CLI11 keeps the options in the order they were added, so the output follows the
        // registrations in parse_sim_options.
        for (const CLI::Option* op : app->get_options()) {
            if (!op->get_configurable() || op->count() == 0) continue;
            const std::string& name = op->get_single_name();
            std::string value;
            if (op->get_expected_min() == 0) {
                value = op->as<bool>() ? "true" : "false";
            } else {
                // Quoting is chosen by name, not by looking at the text. Text that is quoted goes
                // through config_quoted, whose escapes read_basic understands.
                const bool quoted = s_.quoted.count(name) > 0;
                for (const std::string& r : op->results()) {
                    if (!value.empty()) value += ", ";
                    value += quoted ? config_quoted(r) : r;
                }
                // The brackets are written even around a single value. Two values give a line such
                // as "index-no-echo = [5, 0x10]", with the numbers as the user wrote them.
                if (name == s_.repeatable) value = "[" + value + "]";
            }
            out += name + " = " + value + "\n";
        }
        return out;
    }

   private:
    [[noreturn]] void fault(const std::string& what) const {
        // Stored besides being thrown, so that the handler in parse_sim_options can use this exact
        // text.
        s_.fault = what;
        // CLI11 holds a file's error back until --help has had its say.
        throw CLI::FileError(what);
    }
    // Counts only what the command line gave: the file's entries reach CLI11 after from_config has
    // returned. With --keys-file on the command line, a "keys" entry in the file is dropped
    // instead of clashing. get_option throws for an unknown name, so each name in opposites must
    // be registered.
    bool opposite_given(const std::string& key) const {
        const CLI::App* app = s_.app;
        for (const auto& [a, b] : s_.opposites) {
            if (key == a && app->get_option("--" + b)->count() > 0) return true;
            if (key == b && app->get_option("--" + a)->count() > 0) return true;
        }
        return false;
    }

    ConfigState& s_;
};

}  // namespace

std::string config_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain char may be signed, and then a byte such as 0xC3 would be negative and pass for a
        // control character below 0x20.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char hex[8];
                    // Six characters and the ending zero, seven bytes in all, so they fit into the
                    // buffer.
                    std::snprintf(hex, sizeof hex, "\\u%04X", u);
                    out += hex;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Takes no sign, blank or trailing character. Leading zeros do not mean octal: "010" is ten. The
// result is at most max, so the cast to 32 bits loses nothing.
std::optional<uint32_t> parse_number(std::string_view text, uint32_t max) {
    const auto v =
        is_hex_prefix(text) ? parse_digits(text.substr(2), 16, max) : parse_digits(text, 10, max);
    if (!v) return std::nullopt;
    return static_cast<uint32_t>(*v);
}

// Gives the 32-bit pattern, so signed and unsigned spellings can meet: "-1" and "4294967295" are
// both 0xFFFFFFFF. Hex after a minus is refused, since only decimal digits are read there.
std::optional<uint32_t> parse_value32(std::string_view text) {
    if (is_hex_prefix(text)) return parse_number(text, 0xFFFFFFFFu);
    if (!text.empty() && text[0] == '-') {
        // The magnitude may be one more than the largest positive signed value, so "-2147483648"
        // passes and gives 0x80000000.
        const auto v = parse_digits(text.substr(1), 10, 0x80000000u);
        if (!v) return std::nullopt;
        // Unsigned subtraction wraps by definition, which makes the two's complement without
        // signed overflow: for "-2" it is 0 - 2 = 0xFFFFFFFE.
        return static_cast<uint32_t>(0u - static_cast<uint32_t>(*v));
    }
    return parse_number(text, 0xFFFFFFFFu);
}

// Works in steps whose order matters: register the options, parse, convert and check the values,
// then settle what depends on several options together. The first problem found ends it with an
// Error outcome, and options may then be partly filled in.
ParsedOptions parse_sim_options(int argc, const char* const* argv) {
    ParsedOptions out;
    // These references point into out, and CLI11 and the lambdas below write through them, so the
    // results land in what is returned.
    SimOptions& o = out.options;
    sim::BoardConfig& b = o.machine.board;
    sim::FirmwareConfig& f = o.machine.firmware;

    CLI::App app{
        "q7sim: the demo program for the QUORLAN-7x board, run on a simulated PC whose board,\n"
        "firmware, keyboard and clock the options choose.\n"
        "Numbers are decimal or 0x hex; V and W are 32-bit values, decimal with an optional\n"
        "minus or hex up to 0xFFFFFFFF.",
        "q7sim"};
    app.get_formatter()->column_width(30);

    // General.
    ConfigState config;
    config.app = &app;
    app.get_help_ptr()->group("General");
    app.set_version_flag("--version", std::string(version_text()), "Print the version and exit")
        ->group("General");
    config.option = app.set_config("--config", "",
                                   "Read options from FILE (KEY = VALUE lines); the command "
                                   "line wins")
                        ->type_name("FILE")
                        ->group("General");
    // Has to be in place before the parse, or CLI11 would read the file with its own format and
    // none of the checks above.
    app.config_formatter(std::make_shared<ConfigFile>(config));
    bool print_config = false;
    // Not configurable, so from_config refuses it as a key and to_config leaves it out of the
    // printed lines.
    app.add_flag("--print-config", print_config,
                 "Print the options in force, as --config reads them, and exit")
        ->configurable(false)
        ->group("General");

    // Every option with a value is taken as text and checked below, so
    // that each bad value gets one line that says what was wanted.
    struct Checked {
        std::string name;
        // CLI11 writes here during the parse, through a reference it was given at registration.
        std::string text;
        CLI::Option* option;
        std::function<bool(const std::string&)> take;  // false: bad value
        // Completes the message after "want", so it is a phrase such as "a byte, 0 to 0xFF".
        std::string wanted;
    };
    // Held by pointer so that each Checked stays at its address while the vector grows; CLI11
    // keeps a reference to its text. The vector's order is also the order in which bad values are
    // reported.
    std::vector<std::unique_ptr<Checked>> checked;
    auto value_option = [&](const std::string& group, const std::string& name,
                            const std::string& type, const std::string& help,
                            const std::string& wanted,
                            std::function<bool(const std::string&)> take) {
        auto c = std::make_unique<Checked>();
        c->name = name;
        c->wanted = wanted;
        c->take = std::move(take);
        c->option = app.add_option(name, c->text, help)->type_name(type)->group(group);
        checked.push_back(std::move(c));
    };
    // Makes a take function for one field. max must fit the field's type, because the cast would
    // cut a larger value without a word. The field is written only when the text is good.
    auto number_into = [](auto& field, uint32_t max) {
        return [&field, max](const std::string& s) {
            const auto v = parse_number(s, max);
            if (!v) return false;
            field = static_cast<std::remove_reference_t<decltype(field)>>(*v);
            return true;
        };
    };
    // The field stays empty unless the option is given, so "not set" remains distinct from a given
    // 0.
    auto value_into = [](std::optional<uint32_t>& field) {
        return [&field](const std::string& s) {
            const auto v = parse_value32(s);
            if (!v) return false;
            field = *v;
            return true;
        };
    };
    // A help text with the option's default in it.
    auto with_default = [](const char* format, unsigned value) {
        // The default is read while the options are registered, before any value is stored, so the
        // help shows the built-in one. The text is cut at 79 characters, and the format must hold
        // one conversion for an unsigned.
        char text[80];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };

    // Board.
    bool no_board = false;
    app.add_flag("--no-board", no_board, "No board in the PC")->group("Board");
    value_option("Board", "--board-port", "PORT",
                 with_default("The board's base port (default 0x%X)", b.base_port),
                 "a port, 0 to 0xFFFF", number_into(b.base_port, 0xFFFF));
    value_option("Board", "--board-id", "BYTE", with_default("Its ID byte (default 0x%02X)", b.id),
                 "a byte, 0 to 0xFF", number_into(b.id, 0xFF));
    value_option("Board", "--serial", "BYTE",
                 with_default("Its serial byte (default 0x%02X)", b.serial), "a byte, 0 to 0xFF",
                 number_into(b.serial, 0xFF));
    value_option("Board", "--window-code", "N",
                 with_default("Window select code, 0 to 7 (default %u)", b.window_code),
                 "a code, 0 to 7", number_into(b.window_code, 7));
    value_option("Board", "--sb-code", "N",
                 with_default("SB select code, 0 to 7 (default %u)", b.sb_code), "a code, 0 to 7",
                 number_into(b.sb_code, 7));
    app.add_flag("--sb-error", b.sb_error, "Status bit 7 (SB error) set from the start")
        ->group("Board");
    // Collected as text and converted after the parse, like the values above, but kept apart
    // because each value may have its own line in the file.
    std::vector<std::string> no_echo;
    config.repeatable = "index-no-echo";
    // Each use takes exactly one value and never the words after it; several uses add up. Its name
    // must equal config.repeatable, which is how the file reader allows arrays and repeated
    // entries for it.
    app.add_option("--index-no-echo", no_echo,
                   "Writing INDEX to the index port does not read back (repeatable)")
        ->type_name("INDEX")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("Board");

    // Firmware.
    app.add_flag("--fw-silent", f.silent, "The firmware never answers")->group("Firmware");
    const std::string v32 =
        "a 32-bit value: decimal from -2147483648 to 4294967295, or hex up to 0xFFFFFFFF";
    const auto fw_value = [&](const std::string& name, const std::string& type,
                              const std::string& help, std::optional<uint32_t>& field) {
        value_option("Firmware", name, type, help, v32, value_into(field));
    };
    fw_value("--fw-ident0", "V", "The ident0 it answers with", f.ident0);
    fw_value("--fw-ident1", "V", "The ident1 it answers with", f.ident1);
    fw_value("--fw-error", "V", "The error it answers with", f.error);
    fw_value("--fw-input-area", "W", "The input_area it answers with", f.input_area);
    fw_value("--fw-output-area", "W", "The output_area it answers with", f.output_area);
    value_option("Firmware", "--fw-buffer-length", "N", "The buffer_length it answers with",
                 "a number, 0 to 0xFFFFFFFF", number_into(f.buffer_length, 0xFFFFFFFFu));
    app.add_flag("--fw-early-command", f.early_command,
                 "It sets command to 0 before it writes ident0")
        ->group("Firmware");
    fw_value("--fw-op-error", "V", "The error at each operation's end", f.op_error);
    app.add_flag("--fw-hang", f.hang, "It never ends an operation")->group("Firmware");

    // Time and input.
    std::string keys, keys_file;
    auto* keys_opt = app.add_option("--keys", keys, "Take the keys from SCRIPT, not the terminal")
                         ->type_name("SCRIPT")
                         ->group("Time and input");
    auto* keys_file_opt =
        app.add_option("--keys-file", keys_file, "Take the keys from the script in FILE")
            ->type_name("FILE")
            ->group("Time and input");
    bool virtual_time = false, real_time = false;
    app.add_flag("--virtual-time", virtual_time,
                 "Simulated clock runs virtually: waits take no time (default with "
                 "--keys)")
        ->group("Time and input");
    app.add_flag("--real-time", real_time, "Simulated clock follows the host's clock")
        ->group("Time and input");
    app.add_option("--trace", o.trace_path, "Write the trace to FILE, one event a line")
        ->type_name("FILE")
        ->group("Trace");
    app.add_flag("--trace-io", o.trace_io, "Add every port access to the trace")->group("Trace");
    config.quoted = {"keys", "keys-file", "trace", "speaker-wav"};
    // For these pairs an option on the command line sets aside its partner from the file. A clash
    // within one source is left to one_of below.
    config.opposites = {{"keys", "keys-file"}, {"virtual-time", "real-time"}};

    // Sound and scope.
    LiveOptions& live = o.live;
    std::string audio, scope, scope_time;
    auto* audio_opt = app.add_option("--audio", audio,
                                     "The speaker through the host's sound: auto or none "
                                     "(default auto in real time, none in virtual time)")
                          ->type_name("MODE")
                          ->group("Sound");
    auto* wav_opt = app.add_option("--speaker-wav", live.speaker_wav,
                                   "Write the speaker's sound, in simulated time, to FILE "
                                   "(mono 44.1 kHz WAV)")
                        ->type_name("FILE")
                        ->group("Sound");
    // The value may be left out. The text then stays empty, and the check after the parse takes
    // that as braille.
    auto* scope_opt = app.add_option("--scope", scope,
                                     "Show the DAC outputs live under the console, in braille "
                                     "dots or ascii (real time, at a terminal)")
                          ->type_name("[=braille|ascii]")
                          ->expected(0, 1)
                          ->group("Scope");
    auto* scope_time_opt =
        app.add_option("--scope-time", scope_time,
                       "Seconds across the scope (default: a few periods of the slowest channel)")
            ->type_name("SECONDS")
            ->group("Scope");

    // Picture and waveform dump.
    RecordingOptions& rec = o.recording;
    value_option("Picture", "--plot", "FILE",
                 "At the end, draw what the DAC played (and the ADC inputs a source drives) "
                 "into FILE, a .png or .svg picture",
                 "a file name ending in .png or .svg", [&rec](const std::string& s) {
                     if (!Plot::format_of(s)) return false;
                     rec.plot_path = s;
                     return true;
                 });
    // Seconds: digits with an optional fraction of up to nine places, at
    // most 1e9.
    const auto seconds = [](std::string_view s) -> std::optional<sim::Time> {
        // Without a dot, find gives npos: whole is then the entire text and the fraction is empty.
        // One side may be missing, so ".5" and "2." are good, but "." alone is not. A sign, an
        // exponent or a second dot fails in parse_digits.
        const size_t dot = s.find('.');
        const std::string_view whole = s.substr(0, dot);
        const std::string_view part = dot == std::string_view::npos ? "" : s.substr(dot + 1);
        if ((whole.empty() && part.empty()) || part.size() > 9) return std::nullopt;
        const auto w =
            whole.empty() ? std::optional<uint64_t>(0) : parse_digits(whole, 10, 1000000000u);
        const auto frac =
            part.empty() ? std::optional<uint64_t>(0) : parse_digits(part, 10, 999999999u);
        if (!w || !frac) return std::nullopt;
        uint64_t ns = *frac;
        // Scales the fraction to nine places: for "1.5" the part is "5", eight multiplications
        // give 500000000, and the result is one second plus that. Whole numbers throughout, so
        // there is no rounding.
        for (size_t i = part.size(); i < 9; ++i) ns *= 10;
        return static_cast<sim::Time>(*w) * sim::kSecond + static_cast<sim::Time>(ns);
    };
    value_option("Picture", "--plot-window", "START:END",
                 "Draw only the run from START to END seconds of simulated time",
                 "START:END in seconds, START before END, with --plot",
                 [&rec, &app, seconds](const std::string& s) {
                     // Splits at the first colon; another one lands in the second half and fails
                     // there as no digit. "0.5:2" gives 500000000 ns and two seconds. An empty
                     // half or an empty span is refused, and nothing is stored unless both ends
                     // are good.
                     const size_t colon = s.find(':');
                     if (colon == std::string::npos || app.count("--plot") == 0) return false;
                     const auto from = seconds(std::string_view(s).substr(0, colon));
                     const auto to = seconds(std::string_view(s).substr(colon + 1));
                     if (!from || !to || *from >= *to) return false;
                     rec.plot_window = true;
                     rec.window_start = *from;
                     rec.window_end = *to;
                     return true;
                 });
    value_option("Waveform dump", "--vcd", "FILE",
                 "Write a value change dump (timescale 1 us) of the run lines, the speaker, the "
                 "keys and the DAC and ADC channels to FILE",
                 "a file name", [&rec](const std::string& s) {
                     if (s.empty()) return false;
                     rec.vcd_path = s;
                     return true;
                 });

    // Signals in and out: the DAC capture and the ADC sources.
    CaptureOptions& cap = o.signals.capture;
    AdcOptions& adc = o.signals.adc;
    auto* dac_wav =
        app.add_option("--dac-wav", cap.wav_path,
                       "Capture DAC channels 1..8 into FILE, an 8-channel WAV at 10 kHz")
            ->type_name("FILE")
            ->group("Capture");
    value_option("Capture", "--dac-wav-format", "FORMAT",
                 "pcm16 (the code, clipped; default), pcm32 (the code) or float (code / 32768)",
                 "pcm16, pcm32 or float", [&cap](const std::string& s) {
                     if (s == "pcm16")
                         cap.wav_format = DacWavFormat::Pcm16;
                     else if (s == "pcm32")
                         cap.wav_format = DacWavFormat::Pcm32;
                     else if (s == "float")
                         cap.wav_format = DacWavFormat::Float;
                     else
                         return false;
                     return true;
                 });
    auto* dac_csv = app.add_option("--dac-csv", cap.csv_path,
                                   "Capture them into FILE as text: time_s,dac1,...,dac8")
                        ->type_name("FILE")
                        ->group("Capture");
    std::vector<std::string> adc_specs;
    app.add_option("--adc", adc_specs,
                   "ADC channel CH (1..8 or all) reads SPEC: sine:HZ[:AMP], square:HZ[:AMP],\n"
                   "triangle:HZ[:AMP], saw:HZ[:AMP], dc:CODE, noise:AMP, wav:FILE[:CHANNEL],\n"
                   "dac:K (repeatable; the last for a channel wins)")
        ->type_name("CH=SPEC")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->group("ADC sources");
    std::string adc_wav;
    auto* adc_wav_opt =
        app.add_option("--adc-wav", adc_wav,
                       "Short for --adc all=wav:FILE (taken before the --adc options)")
            ->type_name("FILE")
            ->group("ADC sources");
    app.add_flag("--adc-loop", adc.loop, "A sound file starts again at its end (else 0 after it)")
        ->group("ADC sources");
    value_option("ADC sources", "--seed", "N", "The noise generator's seed (default 0)",
                 "a number, 0 to 0xFFFFFFFF", number_into(adc.seed, 0xFFFFFFFFu));
    // Returns the message, or an empty string when all is well. It also appends to
    // adc.assignments, so it must run just once, and only after the parse has filled the variables
    // it reads.
    auto check_signals = [&, dac_wav, dac_csv, adc_wav_opt]() -> std::string {
        if (dac_wav->count() && cap.wav_path.empty())
            return "--dac-wav: bad value \"\" (want a file name)";
        if (dac_csv->count() && cap.csv_path.empty())
            return "--dac-csv: bad value \"\" (want a file name)";
        if (app.count("--dac-wav-format") && !dac_wav->count())
            return "--dac-wav-format: give --dac-wav too";
        if (adc_wav_opt->count()) {
            if (adc_wav.empty()) return "--adc-wav: bad value \"\" (want a file name)";
            // Put in before the --adc options so that they come later in the list, where the last
            // one for a channel wins. Its channel is left at the default.
            AdcAssignment all;
            all.spec.kind = AdcSpec::Wav;
            all.spec.file = adc_wav;
            adc.assignments.push_back(std::move(all));
        }
        for (const auto& text : adc_specs) {
            // The result holds either an assignment or the text of what is wrong; the string is
            // tested for first, so the get below finds the assignment.
            auto a = parse_adc_assignment(text);
            if (auto* e = std::get_if<std::string>(&a)) return "--adc: " + *e;
            adc.assignments.push_back(std::get<AdcAssignment>(std::move(a)));
        }
        return {};
    };

    app.footer(
        "Key script: each character is its key; <esc> <enter> <space> <bs> <tab>, <up> <down>\n"
        "<left> <right> <home> <end> <pgup> <pgdn> <ins> <del> (gray keys), <kp0>..<kp9>\n"
        "<kp-enter> <kp-minus> <kp-up> <kp-down> <kp-left> <kp-right> (keypad), <f1>..<f10>,\n"
        "<ctrl-c>, <ctrl-break>, <key 0xHHHH> (any key word), <wait SECONDS>, << for \"<\".\n"
        "Exit status: 0, the demo's own, on every way it ends, and after --help, --version\n"
        "and --print-config; 1 when the trace or an output file (capture, picture, dump,\n"
        "speaker WAV) cannot be written to its end, standard output cannot take the console\n"
        "text or what --help, --version or --print-config print, or memory runs out; 2 for a\n"
        "bad option, value or file, and nothing is started; 3 when the key script is spent\n"
        "and no key comes for 60 s of simulated time. A signal that ends q7sim ends it by\n"
        "that signal (128+N from a shell).");

    // CLI11 reports help and version as exceptions too, all of them derived from ParseError, so
    // the special handlers must stand before the general one.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out.outcome = ParsedOptions::Help;
        out.text = app.help();
        return out;
    } catch (const CLI::CallForVersion&) {
        out.outcome = ParsedOptions::Print;
        out.text = std::string(version_text()) + "\n";
        return out;
    } catch (const CLI::FileError& e) {
        // The config file, as read above, or as CLI11 found it (missing, a
        // directory): the reason from reading it.
        std::string text = config.fault;
        // Three cases: from_config left its own text; CLI11 failed with no file name to go by; or
        // CLI11 refused the file before from_config ran, and then the file is opened here once
        // more to learn the system's reason.
        if (text.empty() && config.option->results().empty()) {
            text = std::string("--config: ") + e.what();
        } else if (text.empty()) {
            const std::string path = config.option->results().front();
            std::string ignored;
            // A limit of 0 is enough, as only the reason is wanted and not the contents. If the
            // read now works, CLI11's own message is used.
            const std::string wrong = read_file(path, 0, ignored);
            text = "--config: cannot read " + in_quotes(path) + ": " +
                   (wrong.empty() ? std::string(e.what()) : wrong);
        }
        out.outcome = ParsedOptions::Error;
        out.text = sim::escaped(text);
        return out;
    } catch (const CLI::ParseError& e) {
        out.outcome = ParsedOptions::Error;
        out.text = sim::escaped(std::string(e.what()) + " (see --help)");
        return out;
    }

    // Sets the outcome and text in out and returns a copy of it, so that a check can end the
    // function in one statement.
    auto error = [&](std::string text) {
        out.outcome = ParsedOptions::Error;
        out.text = sim::escaped(text);
        return out;
    };
    // An empty name counts as a mistake and not as "no config file".
    if (config.option->count() && config.option->results().front().empty())
        return error("--config: bad value \"\" (want a file name)");
    // Drops the two dashes, since ConfigState knows options by their bare names; every name passed
    // in must start with "--".
    const auto source = [&](const std::string& name) { return config.source(name.substr(2)); };
    // Values, in the order of the options in the help.
    for (const auto& c : checked) {
        // An option that was not given is skipped, which keeps the field's default and spares its
        // empty text from being called a bad value.
        if (c->option->count() == 0) continue;
        if (!c->take(c->text))
            return error(source(c->name) + ": bad value " + in_quotes(c->text) + " (want " +
                         c->wanted + ")");
    }
    for (size_t i = 0; i < no_echo.size(); ++i) {
        const auto v = parse_number(no_echo[i], 0xFF);
        if (!v) {
            // The list of lines is either empty, when the values came from the command line, or
            // runs beside no_echo. The bound therefore also decides which way the value is named.
            const std::string where = i < config.value_lines.size()
                                          ? config.at(config.value_lines[i]) + "index-no-echo"
                                          : "--index-no-echo";
            return error(where + ": bad value " + in_quotes(no_echo[i]) +
                         " (want an index, 0 to 0xFF)");
        }
        b.index_no_echo.insert(static_cast<uint8_t>(*v));
    }
    // Runs after the loop over checked values, so a bad format or seed is reported before trouble
    // with the capture and source files.
    if (const std::string e = check_signals(); !e.empty()) return error(e);
    b.present = !no_board;
    // Both from the command line, or both from the file (the command line
    // wins over the file): the later one is named.
    const auto one_of = [&](const std::string& first, const std::string& second) {
        // 0 stands for the command line, as lines in the file start at 1.
        const auto line = [&](const std::string& name) {
            const auto it = config.line_of.find(name.substr(2));
            return it == config.line_of.end() ? 0 : it->second;
        };
        if (line(first) == 0) return error(first + " and " + second + ": give one of them");
        const std::string& later = line(first) > line(second) ? first : second;
        return error(source(later) + ": give one of " + first.substr(2) + " and " +
                     second.substr(2));
    };
    if (keys_opt->count() && keys_file_opt->count()) return one_of("--keys", "--keys-file");
    // Tests the values and not the counts, so "real-time = false" in the file does not clash with
    // virtual-time.
    if (virtual_time && real_time) return one_of("--virtual-time", "--real-time");

    if (o.trace_path.empty() && app.count("--trace"))
        return error(source("--trace") + ": bad value \"\" (want a file name)");
    if (keys_file_opt->count() && keys_file.empty())
        return error(source("--keys-file") + ": bad value \"\" (want a file name)");
    // Named as in the messages here: "--trace", or the file and line that gave it.
    if (app.count("--trace")) o.trace_source = source("--trace");

    if (keys_opt->count() || keys_file_opt->count()) {
        char too_long[64];
        std::snprintf(too_long, sizeof too_long, "script too long (at most %zu bytes)",
                      kMaxScriptSize);
        // At most one of the two was given, as the clash was settled above, so this choice is
        // plain.
        const std::string from = source(keys_file_opt->count() ? "--keys-file" : "--keys");
        if (keys_file_opt->count()) {
            std::string text;
            const std::string wrong = read_file(keys_file, kMaxScriptSize, text);
            if (!wrong.empty())
                return error(from + ": cannot read " + in_quotes(keys_file) + ": " + wrong);
            // From here on the script is handled the same way wherever it came from: one size
            // check, one syntax check, one move into the options.
            keys = std::move(text);
        }
        // For a file this works because read_file stops one byte past the limit; that byte is what
        // makes the text too long.
        if (keys.size() > kMaxScriptSize) return error(from + ": " + too_long);
        const std::string wrong = sim::check_key_script(keys);
        if (!wrong.empty()) return error(from + ": " + wrong);
        o.have_script = true;
        o.script = std::move(keys);
    }
    // With a script time is virtual unless --real-time is set; without one it is real unless
    // --virtual-time is set. It has to be settled before the scope check below, which depends on
    // it.
    o.machine.virtual_time = o.have_script ? !real_time : virtual_time;

    // Sound and scope.
    if (audio_opt->count()) {
        if (audio == "auto")
            live.audio = LiveOptions::Audio::Auto;
        else if (audio == "none")
            live.audio = LiveOptions::Audio::None;
        else
            return error("--audio: bad value " + in_quotes(audio) + " (want auto or none)");
    }
    if (wav_opt->count() && live.speaker_wav.empty())
        return error("--speaker-wav: bad value \"\" (want a file name)");
    // Counted rather than judged by its text, because --scope without a value leaves the text
    // empty and still turns the scope on.
    if (scope_opt->count()) {
        if (scope == "ascii")
            live.scope_ascii = true;
        else if (!scope.empty() && scope != "braille")
            return error("--scope: bad value " + in_quotes(scope) + " (want braille or ascii)");
        if (o.machine.virtual_time)
            return error("--scope: shows real time only (not with virtual time)");
        live.scope = true;
    }
    if (scope_time_opt->count()) {
        char* end = nullptr;
        // end shows how far the number went; anything after it makes the value bad.
        const double t = std::strtod(scope_time.c_str(), &end);
        char wanted[80];
        std::snprintf(wanted, sizeof wanted, " (want seconds, more than 0 and at most %g)",
                      kMaxScopeTime);
        // The empty text is refused first, so scope_time[0] is there to look at. !(t > 0) also
        // catches NaN, for which t <= 0 would be false. The first character must be a digit, since
        // strtod itself would take leading blanks, signs, "inf" and "nan".
        if (scope_time.empty() || end != scope_time.c_str() + scope_time.size() || !(t > 0) ||
            t > kMaxScopeTime || !std::isdigit(static_cast<unsigned char>(scope_time[0])))
            return error("--scope-time: bad value " + in_quotes(scope_time) + wanted);
        // Relies on the scope block above having run, as that is where live.scope is set.
        if (!live.scope) return error("--scope-time: wants --scope");
        live.scope_time = t;
    }
    // Comes last, so the options are printed only when every check has passed; a bad one gives its
    // error instead. config_to_str goes through ConfigFile::to_config, which still needs config.
    if (print_config) {
        out.outcome = ParsedOptions::Print;
        out.text = app.config_to_str();
    }
    return out;
}

}  // namespace apps
