// Reading tests/data/first_rule_wins.json: {"cases": [{"id", "patterns", "narration",
// "decides"}, ...]}, "decides" null where no rule decides.
#include "rule_table.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>

#include "module/json/decoder.hpp"

namespace lorvane::categorizer {
namespace {

// One decoded case; its text fields are views, which is why the loader copies each into owned
// strings before the lambda's text and kept go away.
struct Case {
    std::string_view id;
    std::vector<std::string_view> patterns;
    std::string_view narration;
    std::optional<std::uint32_t> decides;
};

struct Table {
    std::vector<Case> cases;
};

}  // namespace
}  // namespace lorvane::categorizer

namespace lorvane {

template <>
struct Describe<categorizer::Case> {
    using R = categorizer::Case;
    static constexpr std::string_view name = "Case";
    // "decides" is marked optional because the cases write null for it where no rule decides,
    // leaving an empty optional.
    static constexpr auto fields = std::tuple{
        field("id", &R::id),
        field("patterns", &R::patterns),
        field("narration", &R::narration),
        field("decides", &R::decides, Presence::optional),
    };
};

template <>
struct Describe<categorizer::Table> {
    using R = categorizer::Table;
    static constexpr std::string_view name = "Table";
    static constexpr auto fields = std::tuple{field("cases", &R::cases)};
};

}  // namespace lorvane

namespace lorvane::categorizer {

const std::vector<Row>& first_rule_wins() {
    // A function-local static, so the file is read and decoded once, on the first call, and every
    // later call returns the same rows.
    static const std::vector<Row> rows = [] {
        const char* path = LORVANE_TESTS_DIR "/data/first_rule_wins.json";
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::deque<std::string> kept;
        auto table = decode_json<Table>(text, kept);
        // When decoding fails, its own message is printed; "cannot be read" appears only when the
        // table decoded but the stream failed. Exit status 2 stops the whole test program.
        if (!in || !table) {
            std::fprintf(stderr, "%s: %s\n", path, table ? "cannot be read" : table.error().display().c_str());
            std::exit(2);
        }
        std::vector<Row> read;
        for (const Case& c : table.value().cases) {
            // A null "decides" becomes no_deciding_rule (UINT32_MAX), so Row needs no optional.
            read.push_back({std::string(c.id),
                            {c.patterns.begin(), c.patterns.end()},
                            std::string(c.narration),
                            c.decides.value_or(no_deciding_rule)});
        }
        return read;
    }();
    return rows;
}

}  // namespace lorvane::categorizer
