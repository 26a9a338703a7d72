// Deciding rows in blocks, on one thread or several.
#include "columns/decide_rows.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <span>
#include <thread>

#include "columns/utf8_check.hpp"

namespace lorvane::columns {
namespace {

// The texts go to the engine in blocks of this many: large enough that building its
// matcher for each block is a small part of the block's time even for thousands of rules
// and that starting a thread for a block costs less than it saves, small enough that a
// block's bytes and the engine's working copies of it stay in the core's own cache
// between the check and the match, and that threads taking blocks in turn finish together.
constexpr std::size_t block_texts = 16384;

// Decides one block. Texts that are not UTF-8 are decided as the empty text and flagged;
// whether a row holds one is for the caller to say. `checked` is scratch, kept between
// blocks.
void decide_block(std::span<const std::string_view> texts, std::span<std::uint32_t> picked, const DecidingRules& rules,
                  std::vector<std::string_view>& checked, bool& any_invalid) {
    bool clean = true;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (is_utf8(texts[i])) continue;
        if (clean) checked.assign(texts.begin(), texts.end());
        clean = false;
        checked[i] = std::string_view();
        any_invalid = true;
    }
    rules.decide(clean ? texts : std::span<const std::string_view>(checked), picked);
}

}  // namespace

std::optional<std::string> decide_rows(const TextRows& rows, const DecidingRules& rules, unsigned threads,
                                       std::uint32_t null_rule, std::vector<std::uint32_t>& row_rule) {
    const std::span<const std::string_view> texts = rows.texts;
    std::vector<std::uint32_t> picked(texts.size(), no_rule);
    const std::size_t blocks = (texts.size() + block_texts - 1) / block_texts;
    // Each thread takes the next block not yet taken, so a thread slowed by other work on
    // its core leaves more blocks to the others.
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, blocks));
    std::atomic<std::size_t> next_block{0};
    std::vector<char> invalid(workers, 0);  // not vector<bool>: each thread writes its own byte
    std::vector<std::exception_ptr> failures(workers);
    auto run = [&](std::size_t worker) {
        try {
            std::vector<std::string_view> checked;
            bool any = false;
            for (std::size_t block = next_block++; block < blocks; block = next_block++) {
                const std::size_t begin = block * block_texts, size = std::min(block_texts, texts.size() - begin);
                decide_block(texts.subspan(begin, size), std::span(picked).subspan(begin, size), rules, checked, any);
            }
            invalid[worker] = any;
        } catch (...) {
            failures[worker] = std::current_exception();
            next_block = blocks;  // the others stop after their block
        }
    };
    {
        std::vector<std::jthread> started;
        started.reserve(workers - 1);
        for (std::size_t worker = 1; worker < workers; ++worker) started.emplace_back(run, worker);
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
