// First rule wins in every way of matching a request (the direct search, the automaton in
// each layout and both widths of its state numbers), against the table and generated
// requests: the patterns and narrations as callers write them, looked for in rule order
// after lowercasing; a thousand rules, decided late and floored anywhere, with one
// preparation serving every way and several threads. The direct search against
// std::string_view::find, and its fallback when its budget runs out.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "categorizer/match/deciding_rules.hpp"
#include "categorizer/match/direct/substring.hpp"
#include "categorizer/text/lowercase.hpp"
#include "check.hpp"
#include "rule_table.hpp"

namespace lorvane::categorizer {
namespace {

struct NamedWay {
    std::string name;
    WayChoice choice;
};

WayChoice way(Way w, std::optional<automaton::Forced> layout = std::nullopt) {
    WayChoice choice;
    choice.forced = w;
    choice.layout.forced = layout;
    return choice;
}

WayChoice automaton_within(std::size_t budget) {
    WayChoice choice = way(Way::automaton);
    choice.layout.budget = budget;
    return choice;
}

const std::vector<NamedWay>& ways() {
    using automaton::Forced;
    using automaton::Layout;
    static const std::vector<NamedWay> all = {
        {"automatic", {}},
        {"direct", way(Way::direct)},
        {"automaton", way(Way::automaton)},
        {"automaton, dense, 16-bit", way(Way::automaton, Forced{Layout::dense, true})},
        {"automaton, dense, 32-bit", way(Way::automaton, Forced{Layout::dense, false})},
        {"automaton, compact, 16-bit", way(Way::automaton, Forced{Layout::compact, true})},
        {"automaton, compact, 32-bit", way(Way::automaton, Forced{Layout::compact, false})},
        {"automaton, linked, a row for the root", way(Way::automaton, Forced{Layout::linked, false, 1})},
        {"automaton, linked, a row for every state", way(Way::automaton, Forced{Layout::linked, false, UINT32_MAX})},
        // Past a small budget the automatic choice links a trie it has already linked.
        {"automaton within 256 bytes", automaton_within(256)},
    };
    return all;
}

// deciding_rules of the patterns and narrations as callers write them.
std::vector<std::uint32_t> decide(const std::vector<std::string_view>& patterns,
                                  const std::vector<std::string_view>& narrations, const WayChoice& choice) {
    std::vector<std::uint32_t> out(narrations.size(), 12345);
    deciding_rules(PreparedRules(patterns), narrations, out, choice);
    return out;
}

std::vector<std::string_view> views(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

// The first-rule-wins model: the first rule whose lowercased pattern occurs in the
// lowercased narration.
std::uint32_t model(const std::vector<std::string>& patterns, std::string_view narration) {
    const std::string text = lowercase_text(narration);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (text.find(lowercase_text(patterns[i])) != std::string::npos) return static_cast<std::uint32_t>(i);
    }
    return no_deciding_rule;
}

std::string shown(std::uint32_t rule) { return rule == no_deciding_rule ? "none" : std::to_string(rule); }

TEST_CASE(first_rule_wins_in_every_way) {
    CHECK(!first_rule_wins().empty(), "the table has cases");
    for (const NamedWay& w : ways()) {
        for (const Row& row : first_rule_wins()) {
            const std::vector<std::string_view> patterns = views(row.patterns);
            const std::vector<std::uint32_t> alone = decide(patterns, {row.narration}, w.choice);
            CHECK(alone.size() == 1 && alone[0] == row.decides,
                  w.name + ", " + row.id + ": got " + shown(alone[0]) + ", want " + shown(row.decides));
            // Among other narrations, past a block of 64 of them, with bytes of no pattern
            // around it, and an empty narration.
            std::vector<std::string> batch;
            for (std::size_t k = 0; k < 70; ++k) {
                batch.push_back(std::string(k % 5, '\x01') + row.narration + std::string(k % 19, '\x02'));
            }
            batch.emplace_back();
            const std::vector<std::uint32_t> got = decide(patterns, views(batch), w.choice);
            const std::uint32_t empty = decide(patterns, {""}, w.choice)[0];
            CHECK(got.back() == empty, w.name + ": the empty narration among others");
            for (std::size_t k = 0; k + 1 < batch.size(); ++k) {
                CHECK(got[k] == row.decides,
                      w.name + ", batch " + std::to_string(k) + ": \"" + row.narration + "\" got " + shown(got[k]));
            }
        }
        CHECK(decide(views({"a", ""}), {}, w.choice).empty(), w.name + ": no narration, no result");
    }
}

std::string random_text(std::mt19937& rng, std::string_view alphabet, std::size_t shortest, std::size_t longest) {
    std::string text;
    const std::size_t n = std::uniform_int_distribution<std::size_t>(shortest, longest)(rng);
    // The alphabet's characters, some of more than one byte, whole.
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < alphabet.size();) {
        std::size_t size = 1;
        while (i + size < alphabet.size() && (static_cast<unsigned char>(alphabet[i + size]) & 0xC0) == 0x80) ++size;
        chars.push_back(alphabet.substr(i, size));
        i += size;
    }
    for (std::size_t k = 0; k < n; ++k) text += chars[rng() % chars.size()];
    return text;
}

// Requests of up to 200 narrations, long and short, and patterns that share their first
// and last bytes, cross sixteen-byte blocks, carry capitals or letters beyond ASCII.
TEST_CASE(generated_requests_in_every_way) {
    std::mt19937 rng(99);
    const std::vector<std::string> alphabets = {"ab", "abC", "aAbB -", "éÉaΣσς",
                                                "abcdefghijklmnopqrstuvwxyz0123456789 /"};
    for (int round = 0; round < 120; ++round) {
        const std::string& alphabet = alphabets[round % alphabets.size()];
        std::vector<std::string> patterns, narrations;
        const int rules = std::uniform_int_distribution<int>(1, 60)(rng);
        for (int i = 0; i < rules; ++i) patterns.push_back(random_text(rng, alphabet, 1, round % 3 == 0 ? 40 : 6));
        const int texts = std::uniform_int_distribution<int>(1, round % 4 == 0 ? 200 : 12)(rng);
        for (int i = 0; i < texts; ++i) {
            std::string text = random_text(rng, alphabet, 0, round % 5 == 0 ? 300 : 60);
            // Some narrations hold a pattern somewhere.
            if (i % 3 == 0) text.insert(rng() % (text.size() + 1), patterns[rng() % patterns.size()]);
            narrations.push_back(std::move(text));
        }
        std::vector<std::uint32_t> want;
        for (const std::string& text : narrations) want.push_back(model(patterns, text));
        for (const NamedWay& w : ways()) {
            const std::vector<std::uint32_t> got = decide(views(patterns), views(narrations), w.choice);
            for (std::size_t t = 0; t < narrations.size(); ++t) {
                CHECK(got[t] == want[t], w.name + ", round " + std::to_string(round) + ", narration " +
                                             std::to_string(t) + ": got " + shown(got[t]) + ", want " + shown(want[t]));
            }
        }
    }
}

// A thousand rules "x" + a code of three letters + "y", capitals in every fourth, a letter
// beyond ASCII in every seventh, and every fiftieth two bytes long; each occurs only in a
// text holding its code.
std::vector<std::string> thousand_rules() {
    std::vector<std::string> patterns;
    for (std::size_t i = 0; i < 1000; ++i) {
        std::string code = {static_cast<char>('a' + i / 676), static_cast<char>('a' + i / 26 % 26),
                            static_cast<char>('a' + i % 26)};
        std::string pattern = "x" + code + (i % 7 == 0 ? "\xc3\x89" : "y");  // É
        if (i % 4 == 0) {
            for (char& c : pattern) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (i % 50 == 1) pattern = std::string("Q") + static_cast<char>('a' + i % 26);
        patterns.push_back(pattern);
    }
    return patterns;
}

// Narrations decided by rules 900 (capitals), 903 (beyond ASCII) and 999, or by none: the
// direct search reaches late rules, lowercasing each pattern on its turn.
TEST_CASE(late_rules_and_floors_in_every_way) {
    const std::vector<std::string> base = thousand_rules();
    std::vector<std::string> narrations = {"CARD 1234 xBiQy LONDON", "pos xbit\xc3\xa9 ltd", "XBMLY", "card xbiqw", ""};
    for (std::size_t k = 0; k < 70; ++k) narrations.push_back(narrations[k % 4] + std::string(k % 3, ' '));
    const std::uint32_t late[] = {900, 903, 999, no_deciding_rule, no_deciding_rule};
    for (const std::size_t floor : {SIZE_MAX, std::size_t{0}, std::size_t{450}, std::size_t{899}, std::size_t{900},
                                    std::size_t{901}, std::size_t{999}}) {
        std::vector<std::string> patterns = base;
        if (floor != SIZE_MAX) patterns[floor].clear();
        const std::string shape = floor == SIZE_MAX ? "no empty pattern" : "empty pattern " + std::to_string(floor);
        for (std::size_t t = 0; t < narrations.size(); ++t) {
            const std::uint32_t want =
                std::min<std::uint32_t>(late[t < 5 ? t : (t - 5) % 4],
                                        static_cast<std::uint32_t>(std::min(floor, std::size_t{no_deciding_rule})));
            CHECK(model(patterns, narrations[t]) == want, shape + ": the model decides narration " + std::to_string(t));
        }
        std::vector<std::uint32_t> want;
        for (const std::string& text : narrations) want.push_back(model(patterns, text));
        const std::vector<std::string_view> pattern_views = views(patterns);
        const PreparedRules shared(pattern_views);
        for (const NamedWay& w : ways()) {
            CHECK(decide(pattern_views, views(narrations), w.choice) == want, shape + ", " + w.name);
            for (std::size_t t = 0; t < narrations.size(); ++t) {
                CHECK(decide(pattern_views, {narrations[t]}, w.choice)[0] == want[t],
                      shape + ", " + w.name + ": narration " + std::to_string(t) + " alone");
            }
            // One preparation for every way in turn, lowered by the automaton or not yet.
            std::vector<std::uint32_t> got(narrations.size());
            deciding_rules(shared, views(narrations), got, w.choice);
            CHECK(got == want, shape + ", " + w.name + ": rules prepared once for every way");
        }
    }
}

// One preparation read by several threads at once, the first of them lowering its patterns
// for the automaton while others search directly.
TEST_CASE(one_preparation_on_many_threads) {
    const std::vector<std::string> patterns = thousand_rules();
    const std::vector<std::string_view> pattern_views = views(patterns);
    const std::vector<std::string_view> narrations = {"CARD 1234 xBiQy LONDON", "pos xbit\xc3\xa9 ltd", "XBMLY", ""};
    const std::vector<std::uint32_t> want = {900, 903, 999, no_deciding_rule};
    for (int round = 0; round < 20; ++round) {
        const PreparedRules shared(pattern_views);
        // And one automaton built for all, each thread deciding a narration at a time.
        const ScanningRules scanning(shared);
        std::vector<std::vector<std::uint32_t>> got(6, std::vector<std::uint32_t>(narrations.size()));
        {
            std::vector<std::jthread> threads;
            for (std::size_t k = 0; k < got.size(); ++k) {
                threads.emplace_back([&, k] {
                    if (k % 3 == 2) {
                        ScanScratch scratch;
                        for (std::size_t i = 0; i < narrations.size(); ++i) {
                            // One thread says which narrations are ASCII, as a caller that
                            // has read their bytes does.
                            const std::string_view text = narrations[i];
                            const std::uint8_t ascii[] = {
                                std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })};
                            scanning.decide(std::span(narrations).subspan(i, 1), std::span(got[k]).subspan(i, 1),
                                            scratch, k == 5 ? std::span(ascii) : std::span<const std::uint8_t>());
                        }
                        return;
                    }
                    deciding_rules(shared, narrations, got[k], way(k % 3 == 0 ? Way::automaton : Way::direct));
                });
            }
        }
        for (std::size_t k = 0; k < got.size(); ++k) {
            CHECK(got[k] == want, "round " + std::to_string(round) + ", thread " + std::to_string(k));
        }
    }
}

TEST_CASE(direct_search_against_find) {
    using direct::Search;
    std::mt19937 rng(5);
    for (int round = 0; round < 4000; ++round) {
        const std::string_view alphabet = round % 2 ? "ab" : "abcd";
        const std::string text = random_text(rng, alphabet, 0, round % 7 == 0 ? 200 : 40);
        std::string pattern = random_text(rng, alphabet, 1, round % 3 == 0 ? 24 : 5);
        if (round % 4 == 0 && !text.empty()) {
            const std::size_t at = rng() % text.size();
            pattern = text.substr(at, 1 + rng() % (text.size() - at));
        }
        const bool want = text.find(pattern) != std::string::npos;
        const Search got = direct::find(text, pattern);
        CHECK(got == Search::over_budget || (got == Search::found) == want, "\"" + pattern + "\" in \"" + text + "\"");
    }
    // Every place a candidate: the search gives up within its budget rather than go
    // quadratic, and the request is answered all the same.
    const std::string text(20000, 'a');
    const std::string pattern = std::string(2000, 'a') + "b" + std::string(2000, 'a');
    CHECK(direct::find(text, pattern) == Search::over_budget, "a candidate at every place: over budget");
    CHECK(direct::find(text, std::string(2000, 'a')) == Search::found, "found at the first place");
    const std::vector<std::string> patterns = {pattern, "aaab", std::string(3000, 'a')};
    const std::vector<std::uint32_t> got = decide(views(patterns), {text, "xaaab"}, way(Way::direct));
    CHECK(got.size() == 2 && got[0] == 2 && got[1] == 1, "the automaton answers for the direct search");
}

// What the choice of a way must do, whatever the fitted constants: each estimate grows with
// every measure of the work; the way chosen is the one estimated cheaper; as narrations of
// one length are added to the same rules, the choice goes from the direct search to the
// automaton at most once; and the ends are as the ways' costs say (the direct search
// builds nothing, the automaton's build is paid once for all narrations): one narration
// is searched directly, a million go through the automaton.
TEST_CASE(cheapest_way_by_size) {
    constexpr std::size_t text_bytes = 45, pattern_bytes = 10;
    const auto work = [&](std::size_t texts, std::size_t rules) {
        return Work{texts, texts * text_bytes, rules, rules * pattern_bytes};
    };
    for (const std::size_t rules : {1, 10, 100, 1000, 10000, 100000}) {
        bool automaton_chosen = false;
        for (std::size_t texts = 1; texts <= (std::size_t{1} << 20); texts *= 2) {
            const Work w = work(texts, rules);
            const std::string shape = std::to_string(texts) + " narrations, " + std::to_string(rules) + " rules";
            for (const Way way : {Way::direct, Way::automaton}) {
                const double ns = estimated_ns(way, w);
                CHECK(ns > 0, shape + ": a positive estimate");
                for (int measure = 0; measure < 4; ++measure) {
                    Work more = w;
                    std::size_t* const grown[] = {&more.texts, &more.text_bytes, &more.rules, &more.pattern_bytes};
                    *grown[measure] *= 2;
                    CHECK(estimated_ns(way, more) >= ns, shape + ": more work is estimated to cost more");
                }
            }
            const Way chosen = cheapest_way(w);
            const Way cheaper =
                estimated_ns(Way::direct, w) <= estimated_ns(Way::automaton, w) ? Way::direct : Way::automaton;
            CHECK(chosen == cheaper, shape + ": the way estimated cheaper");
            CHECK(!(automaton_chosen && chosen == Way::direct), shape + ": the automaton, once chosen, stays");
            automaton_chosen = automaton_chosen || chosen == Way::automaton;
            if (texts == 1) CHECK(chosen == Way::direct, shape + ": one narration is searched directly");
        }
        CHECK(automaton_chosen, std::to_string(rules) + " rules: a million narrations go through the automaton");
    }
}

}  // namespace
}  // namespace lorvane::categorizer
