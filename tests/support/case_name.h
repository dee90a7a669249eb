// Readable, stable names for the cases of a parameterised suite, so that a
// failure (and `ctest -N`) says which case it is:
//
//   struct WatchCase { const char* name; ... };
//   void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }
//   Q7_INSTANTIATE_TEST_SUITE_P(Ranges, BoardWatch, ::testing::Values(...),
//                               q7test::PrintedName{});
//
// (Q7_INSTANTIATE_TEST_SUITE_P, below, is GoogleTest's instantiation made
// only where the filter may run it.) A case struct has a PrintTo that says which case it is (a name
// field, or a label made from its values); PrintedName turns that text into the test name, so the
// name and the value GoogleTest shows always agree. For a plain value, named_by gives the label:
//
//   Q7_INSTANTIATE_TEST_SUITE_P(Types, BrdSbOther, ::testing::Values(0x01, 0x24),
//                               q7test::named_by([](uint8_t id) { return q7test::id_name(id); }));
//
// Names must differ within a suite; GoogleTest refuses a suite with two
// alike before any test runs.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace q7test {

// A label made into a test name, which GoogleTest limits to letters, digits
// and '_': letters and digits stay; a space, '_', or a '-' or '+' joining
// two letters ("Ctrl-Break") becomes '_'; a sign or other mark is spelled
// ("12-3" gives "12_minus_3", "2.5e+1" gives "2_dot_5e_plus_1", others
// "xHH"). A name of digits only gets an 'N' in front, so that it never
// reads as a case's bare index; an empty label gives "Empty".
inline std::string case_name(std::string_view label) {
    const auto is_alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    const auto is_alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    bool word_before = false;  // the last thing added was a spelled mark
    const auto separate = [&] {
        if (!out.empty() && out.back() != '_') out += '_';
    };
    for (size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        if (is_alnum(c)) {
            if (word_before) separate();
            out += c;
            word_before = false;
            continue;
        }
        const bool joins_letters = (c == '-' || c == '+') && i > 0 && i + 1 < label.size() &&
                                   is_alpha(label[i - 1]) && is_alpha(label[i + 1]);
        if (c == ' ' || c == '_' || joins_letters) {
            separate();
            word_before = false;
            continue;
        }
        separate();
        switch (c) {
            case '-':
                out += "minus";
                break;
            case '+':
                out += "plus";
                break;
            case '.':
                out += "dot";
                break;
            case '/':
                out += "slash";
                break;
            default: {
                char hex[8];
                std::snprintf(hex, sizeof hex, "x%02X", static_cast<unsigned char>(c));
                out += hex;
            }
        }
        word_before = true;
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    if (out.empty()) return "Empty";
    bool digits_only = true;
    for (char c : out) digits_only = digits_only && std::isdigit(static_cast<unsigned char>(c));
    return digits_only ? "N" + out : out;
}

// "0x011B": upper-case hex digits, at least `digits` of them.
inline std::string hex(uint32_t value, int digits = 1) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// A board type by its id byte, as the cases of the board tests name it:
// "Id01", "Id24", "Id51".
inline std::string id_name(uint8_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "Id%02X", id);
    return text;
}

// What ::testing::PrintToString(value) gives, printed into one stream kept
// for it. A stream costs the most of all that naming a case takes (setting
// one up looks up its locale's facets), and GoogleTest names the cases of
// every suite in each test process before it runs any test: so the stream
// is made once and set back to its defaults for each value.
inline std::ostringstream& naming_stream() {
    static std::ostringstream os;
    return os;
}
template <class T>
std::string printed(const T& value) {
    std::ostringstream& os = naming_stream();
    os.str(std::string());
    os.clear();
    os.flags(std::ios_base::dec | std::ios_base::skipws);
    os.precision(6);
    os.width(0);
    os.fill(' ');
    ::testing::internal::UniversalTersePrinter<T>::Print(value, &os);
    return os.str();
}

// Name generator: the case's PrintTo text, made into a name.
struct PrintedName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return case_name(printed(info.param));
    }
};

// Name generator from a label function of the case's value.
template <class Label>
auto named_by(Label label) {
    return [label](const auto& info) { return case_name(label(info.param)); };
}

// A suite's cases instantiated only in a test process that may run them:
//
//   Q7_INSTANTIATE_TEST_SUITE_P(Ranges, BoardWatch, ::testing::Values(...),
//                               q7test::PrintedName{});
//
// as INSTANTIATE_TEST_SUITE_P, but when no positive pattern of
// --gtest_filter can match a test named "Ranges/BoardWatch.*", the
// instantiation gives no cases. GoogleTest names and registers every case
// of every suite as each process starts, whatever the filter, which is most
// of what starting one costs; the tests a process runs, their names and
// what they check stay the same (a process without a filter, or with one
// that begins with a wildcard, has them all).
#define Q7_INSTANTIATE_TEST_SUITE_P(prefix, suite, generator, ...)                             \
    INSTANTIATE_TEST_SUITE_P(                                                                  \
        prefix, suite, ::q7test::if_filter_may_run<suite>(#prefix "/" #suite ".", #suite, [] { \
            return generator;                                                                  \
        }) __VA_OPT__(, ) __VA_ARGS__)

// Whether a pattern of a GoogleTest filter ('*' any text, '?' any character)
// can match a name that begins with `head`.
inline bool pattern_may_match_after(const char* pattern, const char* head) {
    for (; *head != '\0'; ++pattern, ++head) {
        if (*pattern == '*') return true;
        if (*pattern == '\0' || (*pattern != '?' && *pattern != *head)) return false;
    }
    return true;
}

// Whether --gtest_filter may run a test whose name begins with `head`: one
// of its positive patterns (those before a '-'; none stands for "*") can
// match such a name.
inline bool filter_may_run(const char* head) {
    const std::string filter = GTEST_FLAG_GET(filter);
    const std::string positive = filter.substr(0, filter.find('-'));
    if (positive.empty()) return true;
    for (size_t start = 0; start <= positive.size();) {
        size_t end = positive.find(':', start);
        if (end == std::string::npos) end = positive.size();
        if (pattern_may_match_after(positive.substr(start, end - start).c_str(), head)) return true;
        start = end + 1;
    }
    return false;
}

// The cases `make` gives, or none when the filter runs no test of the
// instantiation; a suite left without cases so is not reported as one that
// was never instantiated.
template <class Suite, class Make>
::testing::internal::ParamGenerator<typename Suite::ParamType> if_filter_may_run(const char* head,
                                                                                 const char* suite,
                                                                                 Make make) {
    if (filter_may_run(head)) return make();
    ::testing::internal::MarkAsIgnored{suite};
    return ::testing::ValuesIn(std::vector<typename Suite::ParamType>{});
}

}  // namespace q7test
