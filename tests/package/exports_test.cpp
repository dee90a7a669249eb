// What each shared library of the package exports: every defined dynamic
// symbol (nm -D) names something its public headers declare, and every
// function the headers declare is exported.
//
// A name is declared by the headers when their code (comments stripped)
// has it right before "(" or "[" (a function, a constructor, an array), or
// right after "namespace", "class" or "struct". A C++ symbol passes when
// every part of its qualified name is declared: q7sim::Machine::now is, a
// std::vector<...> member or anything of the simulator's insides is not.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/process.h"

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The code of a header: comments and string literals blanked.
std::string code_of(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n') ++i;
            out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            out += ' ';
        } else if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            out += "\"\"";
        } else {
            out += text[i];
        }
    }
    return out;
}

struct Declared {
    std::set<std::string> names;  // functions, arrays, namespaces, classes
    std::set<std::string>
        functions;  // of them, those before "(" outside a class body's inline code
};

Declared declared_by(const std::vector<std::string>& headers) {
    Declared d;
    const std::regex before_paren(R"(([A-Za-z_]\w*)\s*[\(\[])");
    const std::regex after_keyword(
        R"(\b(?:namespace|class|struct)\s+(?:Q7_EXPORT\s+)?([A-Za-z_]\w*))");
    for (const std::string& h : headers) {
        const std::string code = code_of(text_of(h));
        for (std::sregex_iterator m(code.begin(), code.end(), before_paren), end; m != end; ++m)
            d.names.insert((*m)[1]);
        for (std::sregex_iterator m(code.begin(), code.end(), after_keyword), end; m != end; ++m)
            d.names.insert((*m)[1]);
    }
    return d;
}

// The qualified name of a demangled symbol, split at "::" outside template
// arguments, each part without its template arguments; the parameters and
// qualifiers after the name dropped.
std::vector<std::string> parts_of(std::string symbol) {
    for (const char* prefix : {"typeinfo name for ", "typeinfo for ", "vtable for ",
                               "non-virtual thunk to ", "VTT for "})
        if (symbol.rfind(prefix, 0) == 0) symbol = symbol.substr(std::string(prefix).size());
    std::vector<std::string> parts(1);
    int depth = 0;
    for (size_t i = 0; i < symbol.size(); ++i) {
        const char c = symbol[i];
        if (c == '<') {
            ++depth;
        } else if (c == '>') {
            --depth;
        } else if (depth == 0 && c == '(') {
            break;
        } else if (depth == 0 && symbol.compare(i, 2, "::") == 0) {
            parts.emplace_back();
            ++i;
        } else if (depth == 0) {
            parts.back() += c;
        }
    }
    return parts;
}

struct Library {
    const char* name;
    const char* path;
    // What it defines, and what it may name besides (the door, which the
    // board library calls and a binding defines), relative to the source tree.
    std::vector<std::string> defines;
    std::vector<std::string> names_too = {};
};

std::ostream& operator<<(std::ostream& o, const Library& l) {
    return o << l.name;
}

class Exports : public ::testing::TestWithParam<Library> {
   protected:
    // The defined dynamic symbols, demangled.
    std::vector<std::string> exported() {
        const auto r = testproc::run({Q7_NM, "-D", "-C", "--defined-only", GetParam().path});
        EXPECT_TRUE(r.exited && r.status == 0) << r.err;
        std::vector<std::string> out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // "ADDRESS TYPE NAME"
            const size_t type_at = line.find(' ');
            if (type_at == std::string::npos || type_at + 3 > line.size()) continue;
            out.push_back(line.substr(type_at + 3));
        }
        return out;
    }
    static std::vector<std::string> paths(const std::vector<std::string>& headers) {
        std::vector<std::string> out;
        for (const auto& h : headers) out.push_back(std::string(Q7_SOURCE_DIR) + "/" + h);
        return out;
    }
    std::vector<std::string> defining() { return paths(GetParam().defines); }
    std::vector<std::string> all_headers() {
        std::vector<std::string> out = paths(GetParam().defines);
        for (const auto& h : paths(GetParam().names_too)) out.push_back(h);
        return out;
    }
};

TEST_P(Exports, NothingButWhatThePublicHeadersDeclare) {
    const Declared d = declared_by(all_headers());
    const std::vector<std::string> symbols = exported();
    ASSERT_FALSE(symbols.empty());
    for (const std::string& s : symbols) {
        bool ok = true;
        for (std::string part : parts_of(s)) {
            if (!part.empty() && part[0] == '~') part = part.substr(1);
            if (!d.names.count(part)) ok = false;
        }
        EXPECT_TRUE(ok) << GetParam().path << " exports " << s;
    }
}

// Every function the headers mark with Q7_EXPORT is exported.
TEST_P(Exports, EveryFunctionTheHeadersMark) {
    std::set<std::string> names;
    for (const std::string& s : exported()) names.insert(parts_of(s).back());
    const std::regex marked(R"(Q7_EXPORT\s+[\w\s\*]*?\b([A-Za-z_]\w*)\s*\()");
    int functions = 0;
    for (const std::string& h : defining()) {
        const std::string code = code_of(text_of(h));
        for (std::sregex_iterator m(code.begin(), code.end(), marked), end; m != end; ++m) {
            if ((*m)[1].str().rfind("__", 0) == 0) continue;  // the macro's own attribute
            ++functions;
            EXPECT_TRUE(names.count((*m)[1])) << (*m)[1] << " is not exported";
        }
    }
    EXPECT_GT(functions, 0);
}

std::vector<Library> libraries() {
    std::vector<Library> l = {
        {"brd",
         Q7_LIB_BRD,
         {"boardlib/brd.h", "boardlib/brd_testing.h"},
         {"boardlib/regs.h", "platform/platform.h"}},
        {"console", Q7_LIB_CONSOLE, {"console/keyboard.h", "console/entry.h", "console/timing.h"}},
        {"sim", Q7_LIB_SIM, {"simapi/sim.h", "platform/platform.h"}},
    };
#ifdef Q7_LIB_ISA
    l.push_back({"isa", Q7_LIB_ISA, {"platform/isa.h", "platform/platform.h"}});
#endif
    return l;
}

Q7_INSTANTIATE_TEST_SUITE_P(SharedLibraries, Exports, ::testing::ValuesIn(libraries()),
                            [](const auto& p) { return std::string(p.param.name); });

}  // namespace
