// The manifest reader against the configuration files' JSON library: both must accept the same texts
// and read the same values, kinds of number included, over a table of edge cases and random mutations.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mods/manifest_json.h"

namespace {

using nlohmann::json;
using recomp::mods::JsonDocument;
using recomp::mods::JsonKind;
using recomp::mods::JsonRef;

// The reader's view of a value in the library's terms, members in text order so a repeated key replaces
// the earlier one.
json to_library(JsonRef value) {
    switch (value.kind()) {
    case JsonKind::Null:
        return nullptr;
    case JsonKind::Bool:
        return value.boolean();
    // The static type returned here picks the library's number type, so the three number cases
    // must stay apart: 1 has to come out as number_unsigned and -1 as number_integer, as the
    // library's own parser stores them, or same() reports a difference.
    case JsonKind::Unsigned:
        return value.unsigned_value();
    case JsonKind::Integer:
        return value.integer_value();
    case JsonKind::Float:
        return value.number();
    case JsonKind::String:
        return value.string();
    case JsonKind::Array: {
        json array = json::array();
        for (JsonRef element : value) {
            array.push_back(to_library(element));
        }
        return array;
    }
    case JsonKind::Object: {
        json object = json::object();
        for (const auto& [name, member] : value.members_by_name()) {
            object[std::string(name)] = to_library(member);
            // This runs for each member the loop yields. For {"b":1,"a":2,"b":[3]} find gives the
            // array, so a loop that also yielded the earlier 1 would fail here on its kind.
            EXPECT_EQ(value.find(name).kind(), member.kind()); // find sees the same last member
        }
        return object;
    }
    }
    return nullptr;
}

// Equal values of equal kinds all the way down (the library's == lets 1 and 1.0 pass).
bool same(const json& a, const json& b) {
    // Comes first because the branches below look only at a's type and then read b as if it had
    // the same one.
    if (a.type() != b.type()) {
        return false;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); i++) {
            if (!same(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) {
            return false;
        }
        // Keys within an object are unique, so with equal sizes it is enough that each key of a is
        // in b. The contains test must come before b[it.key()]: on a const object, operator[] with
        // a missing key is undefined.
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key()) || !same(*it, b[it.key()])) {
                return false;
            }
        }
        return true;
    }
    if (a.is_number_float()) {
        const double x = a.get<double>(), y = b.get<double>();
        // == treats 0.0 and -0.0 as equal, so the sign bit is compared as well; "-0.0" must keep
        // its sign.
        return x == y && std::signbit(x) == std::signbit(y);
    }
    return a == b;
}

// Empty when both agree, else what differs.
std::string compare(const std::string& text) {
    const json expected = json::parse(text, nullptr, false, false);
    JsonDocument document;
    const bool parsed = document.parse(text);
    // is_discarded means refused, so equal flags mean opposite verdicts: true and true is accepted
    // here but refused by the library, false and false the reverse.
    if (parsed == expected.is_discarded()) {
        return parsed ? "accepted, the library refuses" : "refused, the library accepts";
    }
    // Values are compared only after both sides accepted the text; root() is not read after a
    // failed parse.
    if (parsed && !same(to_library(document.root()), expected)) {
        return "read " + to_library(document.root()).dump() + ", the library " + expected.dump();
    }
    return {};
}

TEST(ManifestJson, AgreesWithTheLibraryOnEdgeCases) {
    // The table holds texts without verdicts, since the library supplies the expected result at
    // run time. A new edge case therefore needs only its text. Texts with an embedded NUL need the
    // explicit length, or the string would end at that byte.
    const std::vector<std::string> cases = {
        // Structure and white space.
        "",
        " ",
        "{}",
        "[]",
        " \t\r\n{ \"a\" : [ 1 , 2 ] }\n",
        "{\"a\":1,}",
        "[1,]",
        "[,1]",
        "{,}",
        "{\"a\" 1}",
        "{1: 2}",
        "{\"a\":1 \"b\":2}",
        "[1 2]",
        "[[[[[]]]]]",
        "[[[[[]]]]",
        "{\"a\":{\"b\":{}}}",
        "{}}",
        "[]]",
        "{} {}",
        "{}x",
        "{}\f",
        "\v{}",
        "{\"a\":1,\"a\":2}",
        "{\"b\":1,\"a\":2,\"b\":[3]}",
        // Literals.
        "true",
        "false",
        "null",
        "tru",
        "nul",
        "trueX",
        "[true,false,null]",
        "True",
        "NULL",
        // Numbers and their kinds.
        "0",
        "-0",
        "-0.0",
        "0.0",
        "1",
        "-1",
        "01",
        "-01",
        "00",
        "1.",
        ".5",
        "-",
        "+1",
        "1e5",
        "1E+5",
        "1e-5",
        "1.5e",
        "1e+",
        "2.0",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775808",
        "-9223372036854775809",
        "1e308",
        "1.7976931348623157e308",
        "1.7976931348623159e308",
        "1e400",
        "-1e400",
        "1e-400",
        "-1e-400",
        "4.9e-324",
        "123456789012345678901234567890",
        "0.000000000000000000001e-400",
        "1e99999999999999999999",
        "1e-99999999999999999999",
        "[0x10]",
        "[1_000]",
        "NaN",
        "Infinity",
        // Strings: escapes, surrogates, control bytes, UTF-8.
        "\"\"",
        "\"a\\\"b\\\\c\\/d\\be\\ff\\ng\\rh\\ti\"",
        "\"\\u0041\\u00e9\\u20AC\"",
        "\"\\u0000\"",
        "\"\\ud83d\\ude00\"",
        "\"\\ud83d\"",
        "\"\\ud83dx\"",
        "\"\\ude00\"",
        "\"\\ud83d\\u0041\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\x\"",
        "\"\\'\"",
        "\"a",
        "\"\t\"",
        "\"\x01\"",
        "\"\x7f\"",
        "\"\xc3\xa9\"",
        "\"\xc3\"",
        "\"\xc0\xaf\"",
        "\"\xc1\xbf\"",
        "\"\xe0\x80\xaf\"",
        "\"\xe0\xa0\x80\"",
        "\"\xed\xa0\x80\"",
        "\"\xed\x9f\xbf\"",
        "\"\xef\xbf\xbf\"",
        "\"\xf0\x8f\xbf\xbf\"",
        "\"\xf0\x90\x80\x80\"",
        "\"\xf4\x8f\xbf\xbf\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xf5\x80\x80\x80\"",
        "\"\xff\"",
        "\"\x80\"",
        "\"\xe2\x82\"",
        "{\"\\u0061\":1,\"a\":2}",
        "{\"a\\u0000b\":1}",
        // Byte order marks.
        "\xef\xbb\xbf{}",
        "\xef\xbb{}",
        "\xef\xbb\xbf",
        " \xef\xbb\xbf{}",
        "\xef\xbb\xbf\xef\xbb\xbf{}",
        // Embedded NUL and comments.
        std::string("{}\0", 3),
        std::string("[\0]", 3),
        "{/* c */}",
        "// c\n{}",
        "{} // c",
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(compare(text), "") << testing::PrintToString(text);
    }
}

// Random edits of manifest-like texts, drawn from the bytes that matter to the grammar.
TEST(ManifestJson, AgreesWithTheLibraryOnMutatedTexts) {
    const std::vector<std::string> seeds = {
        R"({"game_id": "g", "id": "m", "version": "1.0.0", "authors": ["a", "b"], "n": -12.5e-3,
            "config_schema": {"options": [{"id": "e", "type": "Enum", "options": ["A", "\u00e9"]}]}})",
        R"([0, -0, 1.5, 1e10, 18446744073709551615, true, false, null, "a\"b", {"x": {"y": []}}])",
        "{\"\\ud83d\\ude00\": \"\xf0\x9f\x98\x80\", \"k\": [\"\\u0000\", \"\xe2\x82\xac\"]}",
    };
    // The bytes of multi-byte characters are drawn one at a time, so edits leave cut and mixed
    // UTF-8 sequences. The NUL is appended as a string of length one because a literal would end
    // there.
    const std::string alphabet = std::string("{}[]:,\"\\ 0123456789-+.eEtrufalsn/ux\t\n") +
                                 "\xc3\xa9\xe2\x82\xac\xed\xa0\xf0\x9f\x80\xbf\xff\x01" +
                                 std::string(1, '\0');
    // The fixed seed and plain % instead of a distribution class give the same texts on each run
    // and with each standard library, so a failing text can be reproduced.
    std::mt19937 rng(2024);
    int disagreements = 0;
    for (int round = 0; round < 30000; round++) {
        std::string text = seeds[rng() % seeds.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        // Erasing can empty the text, and rng() % 0 would be undefined, so the edits stop there.
        // The empty text is still compared.
        for (int e = 0; e < edits && !text.empty(); e++) {
            const size_t at = rng() % text.size();
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
                break;
            default:
                // Asks for one to three bytes; erase stops at the end of the text, so a count of 3
                // on the last byte removes just that byte.
                text.erase(at, 1 + rng() % 3);
                break;
            }
        }
        const std::string difference = compare(text);
        // The counter goes up for each difference, but only the first five are printed; the check
        // after the loop still shows the full number.
        if (!difference.empty() && ++disagreements <= 5) {
            ADD_FAILURE() << difference << ": " << testing::PrintToString(text);
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// Deep nesting costs heap, not stack: the library takes it, and so does the reader.
TEST(ManifestJson, DeepNesting) {
    // compare() is not used here, because to_library and same recurse once per level and would
    // need the stack that this test is about.
    const size_t depth = 200000;
    // The second text lacks one closing bracket, so the refusal comes only after all 200000 levels
    // have been opened.
    for (const std::string& text : {std::string(depth, '[') + std::string(depth, ']'),
                                    std::string(depth, '[') + std::string(depth - 1, ']')}) {
        JsonDocument document;
        EXPECT_EQ(document.parse(text), !json::parse(text, nullptr, false, false).is_discarded());
    }
}

} // namespace
