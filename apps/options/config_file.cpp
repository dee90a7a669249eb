#include "apps/options/config_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/host/messages.h"
#include "apps/host/read_file.h"
#include "sim/quoted.h"

namespace apps {

namespace {

// The bytes of a node's source, from its region in the file: toml++ gives
// lines and columns, the columns in code points.
class SourceText {
   public:
    explicit SourceText(std::string_view text) {
        size_t at = 0;
        if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
        for (;;) {
            const size_t end = text.find('\n', at);
            lines_.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
    }
    std::string of(const toml::source_region& r) const {
        if (r.begin.line == 0 || r.begin.line != r.end.line || r.begin.line > lines_.size())
            return {};
        const std::string_view line = lines_[r.begin.line - 1];
        const size_t from = byte_at(line, r.begin.column), to = byte_at(line, r.end.column);
        return std::string(line.substr(from, to > from ? to - from : 0));
    }

   private:
    static size_t byte_at(std::string_view line, size_t column) {
        size_t i = 0;
        for (size_t c = 1; c < column && i < line.size(); ++c) {
            ++i;
            while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
        }
        return i;
    }
    std::vector<std::string_view> lines_;
};

struct Entry {
    std::string key;
    toml::node* node;
    int line;
};

// The dotted name of the first value under a table, for a message.
std::string first_leaf(const std::string& key, const toml::node& node, int& line) {
    if (const toml::table* t = node.as_table(); t && !t->empty()) {
        // The iterator holds the pair it gives: the key and the node are
        // taken while it lives.
        const auto it = t->begin();
        const toml::key& k = it->first;
        const toml::node& v = it->second;
        line = static_cast<int>(k.source().begin.line);
        return first_leaf(key + "." + std::string(k.str()), v, line);
    }
    return key;
}

// A scalar's text as the option's check reads it: a string's content
// (moved out of the node: each is read once), a number as written
// (without TOML's digit separators and plus sign).
std::string scalar_text(toml::node& n, const SourceText& src) {
    if (auto* s = n.as_string()) return std::move(s->get());
    if (const auto* b = n.as_boolean()) return b->get() ? "true" : "false";
    std::string t = src.of(n.source());
    if (n.is_integer() || n.is_floating_point()) {
        t.erase(std::remove(t.begin(), t.end(), '_'), t.end());
        if (!t.empty() && t[0] == '+') t.erase(0, 1);
    }
    return t;
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const size_t len = b >= 0xC2 && b <= 0xDF   ? 2
                           : b >= 0xE0 && b <= 0xEF ? 3
                           : b >= 0xF0 && b <= 0xF4 ? 4
                                                    : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char c = static_cast<unsigned char>(s[i + k]);
            unsigned char lo = 0x80, hi = 0xBF;
            if (k == 1) {
                if (b == 0xE0) lo = 0xA0;
                if (b == 0xED) hi = 0x9F;
                if (b == 0xF0) lo = 0x90;
                if (b == 0xF4) hi = 0x8F;
            }
            if (c < lo || c > hi) return false;
        }
        i += len;
    }
    return true;
}

// The bytes a string's byte takes in a TOML string: 1 as it is, 2 for
// \" \\ \t \n \r, 6 for \u00XX.
constexpr std::array<unsigned char, 256> kQuotedLength = [] {
    std::array<unsigned char, 256> n{};
    for (unsigned u = 0; u < 256; ++u) n[u] = u < 0x20 || u == 0x7F ? 6 : 1;
    for (const char c : {'"', '\\', '\t', '\n', '\r'}) n[static_cast<unsigned char>(c)] = 2;
    return n;
}();

// Appends the text as a TOML string in double quotes (config_quoted);
// false, and `out` as it was, when the text is not UTF-8. The length is
// counted first so that the longest script is written into its room once,
// with room for the line's end after it.
bool append_config_quoted(std::string_view text, std::string& out) {
    if (!valid_utf8(text)) return false;
    size_t length = 2;
    for (const char c : text) length += kQuotedLength[static_cast<unsigned char>(c)];
    const size_t from = out.size();
    out.reserve(from + length + 1);
    out.resize(from + length);
    char* to = out.data() + from;
    *to++ = '"';
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (kQuotedLength[u] == 1) {
            *to++ = c;
            continue;
        }
        *to++ = '\\';
        switch (c) {
            case '"':
            case '\\':
                *to++ = c;
                break;
            case '\t':
                *to++ = 't';
                break;
            case '\n':
                *to++ = 'n';
                break;
            case '\r':
                *to++ = 'r';
                break;
            default: {
                constexpr char kHex[] = "0123456789ABCDEF";
                *to++ = 'u';
                *to++ = '0';
                *to++ = '0';
                *to++ = kHex[u >> 4];
                *to++ = kHex[u & 0xF];
            }
        }
    }
    *to = '"';
    return true;
}

// A number the option took, as a TOML integer: hex as written ("0x" and
// its digits), decimal without leading zeros.
std::string toml_integer(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return "0x" + std::string(text.substr(2));
    std::string sign;
    if (!text.empty() && text[0] == '-') {
        sign = "-";
        text.remove_prefix(1);
    }
    while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
    return sign + std::string(text);
}

// A long string on a line of its own, as --print-config writes a script:
// KEY = "BODY". toml++ takes a string a code point at a time, the longest
// script's tens of megabytes in most of a second; a body of printable
// ASCII and the short escapes is decoded here in one pass instead, and
// toml++ reads the file with the body taken out (KEY = ""). Where it then
// finds that empty string as KEY's value, at that place, the body was that
// string's (the text before it is the same); else toml++ reads the file as
// it is, for its message or for what it makes of it.
constexpr size_t kLongString = 1u << 16;

struct LongString {
    std::string key;
    size_t line = 0;    // from 1
    size_t column = 0;  // the opening quote's, from 1 (all before it is ASCII)
    size_t body = 0;    // the body's bytes in the text, [body, end)
    size_t end = 0;
    std::string value;
};

// The line's long string, if it is one of those; its offsets in the line.
bool long_string(std::string_view line, LongString& s) {
    if (line.size() < kLongString) return false;
    size_t i = 0;
    const auto blanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    const auto bare = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    };
    blanks();
    const size_t key = i;
    while (i < line.size() && bare(line[i])) ++i;
    if (i == key) return false;
    s.key = line.substr(key, i - key);
    blanks();
    if (i == line.size() || line[i] != '=') return false;
    ++i;
    blanks();
    if (i == line.size() || line[i] != '"') return false;
    s.column = i + 1;
    s.body = ++i;
    s.value.resize(line.size() - i);
    char* to = s.value.data();
    for (; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Not "": an empty string is no long one, and "" before a
            // third quote opens a multi-line string.
            if (i == s.body) return false;
            s.end = i;
            s.value.resize(static_cast<size_t>(to - s.value.data()));
            return true;
        }
        if (c != '\\') {
            if (c < 0x20 || c > 0x7E) return false;
            *to++ = c;
            continue;
        }
        if (++i == line.size()) return false;
        switch (line[i]) {
            case '"':
            case '\\':
                *to++ = line[i];
                break;
            case 'n':
                *to++ = '\n';
                break;
            case 'r':
                *to++ = '\r';
                break;
            case 't':
                *to++ = '\t';
                break;
            case 'b':
                *to++ = '\b';
                break;
            case 'f':
                *to++ = '\f';
                break;
            default:
                return false;
        }
    }
    return false;  // no closing quote on the line
}

// The file through toml++, its long strings decoded here (LongString).
toml::table parse_toml(const std::string& text, const std::string& path) {
    std::vector<LongString> long_strings;
    if (text.size() >= kLongString && text.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        for (size_t at = 0, line = 1;; ++line) {
            const size_t end = std::min(text.find('\n', at), text.size());
            LongString s;
            if (long_string(std::string_view(text).substr(at, end - at), s)) {
                s.line = line;
                s.body += at;
                s.end += at;
                long_strings.push_back(std::move(s));
            }
            if (end == text.size()) break;
            at = end + 1;
        }
    }
    if (long_strings.empty()) return toml::parse(text, path);
    std::string shortened;
    size_t from = 0;
    for (const LongString& s : long_strings) {
        shortened.append(text, from, s.body - from);
        from = s.end;
    }
    shortened.append(text, from);
    try {
        toml::table table = toml::parse(shortened, path);
        const auto in_place = [&table](const LongString& s) {
            toml::node* n = table.get(s.key);
            if (!n || !n->is_string() || !n->as_string()->get().empty()) return false;
            const toml::source_region& r = n->source();
            return r.begin.line == s.line && r.begin.column == s.column && r.end.line == s.line &&
                   r.end.column == s.column + 2;
        };
        if (std::all_of(long_strings.begin(), long_strings.end(), in_place)) {
            for (LongString& s : long_strings)
                table.get(s.key)->as_string()->get() = std::move(s.value);
            return table;
        }
    } catch (const toml::parse_error&) {
    }
    return toml::parse(text, path);
}

}  // namespace

std::optional<std::string> config_quoted(std::string_view text) {
    std::string out;
    if (!append_config_quoted(text, out)) return std::nullopt;
    return out;
}

std::string read_config_file(const std::string& path, std::vector<GivenOption>& out) {
    std::string text;
    if (const std::string wrong = read_whole_file(path, kMaxConfigSize, text); !wrong.empty())
        return cannot_read("--config", path, wrong);
    if (text.size() > kMaxConfigSize) {
        char too_long[64];
        std::snprintf(too_long, sizeof too_long, "file too long (at most %zu bytes)",
                      kMaxConfigSize);
        return "--config: " + quoted(path) + ": " + too_long;
    }
    const auto at = [&path](int line) { return path + ":" + std::to_string(line) + ": "; };
    toml::table table;
    try {
        table = parse_toml(text, path);
    } catch (const toml::parse_error& e) {
        return sim::escaped(at(static_cast<int>(e.source().begin.line)) +
                            std::string(e.description()));
    }
    const SourceText src(text);

    std::vector<Entry> entries;
    for (auto& [key, node] : table)
        entries.push_back(
            {std::string(key.str()), &node, static_cast<int>(key.source().begin.line)});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.line < b.line; });

    for (const Entry& e : entries) {
        const OptionSpec* spec = find_option(e.key);
        if (!spec) {
            // A section or a dotted key: the name of the first value in it.
            int line = e.line;
            const std::string name = first_leaf(e.key, *e.node, line);
            return sim::escaped(at(line) + name + ": no such option");
        }
        const int line = e.line;
        const std::string where = at(line) + e.key;
        if (!spec->configurable) return where + ": not read from a config file";
        GivenOption g;
        g.spec = spec;
        g.source = where;
        g.line = line;
        toml::node& n = *e.node;
        const auto scalar = [&](toml::node& v, bool in_array, std::string& error) -> bool {
            if (v.is_array()) {
                error = where + (in_array ? ": want a value, not an array in an array"
                                          : ": want one value, not an array");
                return false;
            }
            if (v.is_table()) {
                error = where + ": want a value, not a table";
                return false;
            }
            g.values.push_back(
                {scalar_text(v, src), at(static_cast<int>(v.source().begin.line)) + e.key});
            return true;
        };
        std::string error;
        switch (spec->takes) {
            case Takes::Flag:
                if (!n.is_boolean())
                    return where + ": " +
                           bad_value(n.is_array() ? src.of(n.source()) : scalar_text(n, src),
                                     "true or false");
                g.on = n.as_boolean()->get();
                break;
            case Takes::MaybeValue:
                if (n.is_boolean()) {
                    g.on = n.as_boolean()->get();
                } else if (!scalar(n, false, error)) {
                    return error;
                }
                break;
            case Takes::Value:
                if (!scalar(n, false, error)) return error;
                break;
            case Takes::Values:
                if (toml::array* a = n.as_array()) {
                    for (toml::node& v : *a)
                        if (!scalar(v, true, error)) return error;
                } else if (!scalar(n, false, error)) {
                    return error;
                }
                break;
        }
        out.push_back(std::move(g));
    }
    return {};
}

std::string print_config(const std::vector<GivenOption>& given, std::string& out) {
    out.clear();
    for (const GivenOption& g : given) {
        const OptionSpec& spec = *g.spec;
        // Each line written where it goes: a script's value is the most
        // of the file.
        out += spec.name;
        out += " = ";
        const auto one = [&](const GivenOption::Value& v) -> bool {
            if (spec.number) {
                out += toml_integer(v.text);
                return true;
            }
            return append_config_quoted(v.text, out);
        };
        bool ok = true;
        if (spec.takes == Takes::Flag || (spec.takes == Takes::MaybeValue && g.values.empty())) {
            out += g.on ? "true" : "false";
        } else if (spec.takes == Takes::Values) {
            out += '[';
            for (size_t i = 0; i < g.values.size() && ok; ++i) {
                if (i) out += ", ";
                ok = one(g.values[i]);
            }
            out += ']';
        } else {
            ok = one(g.values.front());
        }
        if (!ok) {
            out.clear();
            return g.source + ": cannot print it into a config file: TOML holds UTF-8 text only";
        }
        out += '\n';
    }
    return {};
}

}  // namespace apps
