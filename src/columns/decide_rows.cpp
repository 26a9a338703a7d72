// Deciding rows in shares, one thread each.
#include "columns/decide_rows.hpp"

#include <algorithm>
#include <exception>
#include <span>
#include <thread>

#include "columns/utf8_check.hpp"

namespace lorvane::columns {
namespace {

// Fewer texts than this go to one thread: starting another costs more than it saves.
constexpr std::size_t kTextsPerThread = 16384;

// Decides one share. Texts that are not UTF-8 are decided as the empty text and flagged;
// whether a row holds one is for the caller to say.
void decide_share(std::span<const std::string_view> texts, std::span<std::uint32_t> picked,
                  const DecidingRules& rules, bool& any_invalid) {
    std::vector<std::string_view> checked;  // a copy, only when some text is not UTF-8
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (is_utf8(texts[i])) continue;
        if (checked.empty()) checked.assign(texts.begin(), texts.end());
        checked[i] = std::string_view();
        any_invalid = true;
    }
    rules.decide(checked.empty() ? texts : std::span<const std::string_view>(checked), picked);
}

}  // namespace

std::optional<std::string> decide_rows(const TextRows& rows, const DecidingRules& rules, unsigned threads,
                                       std::uint32_t null_rule, std::vector<std::uint32_t>& row_rule) {
    const std::span<const std::string_view> texts = rows.texts;
    std::vector<std::uint32_t> picked(texts.size(), no_rule);
    const std::size_t shares =
        std::max<std::size_t>(1, std::min<std::size_t>(threads, texts.size() / kTextsPerThread));
    std::vector<char> invalid(shares, 0);  // not vector<bool>: each thread writes its own byte
    std::vector<std::exception_ptr> failures(shares);
    auto run = [&](std::size_t share) {
        const std::size_t begin = texts.size() * share / shares, end = texts.size() * (share + 1) / shares;
        try {
            bool any = false;
            decide_share(texts.subspan(begin, end - begin), std::span(picked).subspan(begin, end - begin), rules, any);
            invalid[share] = any;
        } catch (...) {
            failures[share] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> started;
        started.reserve(shares - 1);
        for (std::size_t share = 1; share < shares; ++share) started.emplace_back(run, share);
        run(0);
    }  // every thread joined here
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }

    if (std::find(invalid.begin(), invalid.end(), 1) != invalid.end()) {
        for (std::size_t row = 0; row < rows.row_text.size(); ++row) {
            const std::uint32_t text = rows.row_text[row];
            if (text != TextRows::null_row && !is_utf8(texts[text])) {
                return "row " + std::to_string(row) + " is not valid UTF-8";
            }
        }
    }
    row_rule.resize(rows.row_text.size());
    for (std::size_t row = 0; row < rows.row_text.size(); ++row) {
        const std::uint32_t text = rows.row_text[row];
        row_rule[row] = text == TextRows::null_row ? null_rule : picked[text];
    }
    return std::nullopt;
}

}  // namespace lorvane::columns
