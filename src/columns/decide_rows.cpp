// Deciding rows in blocks, on one thread or several.
#include "columns/decide_rows.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "columns/utf8_check.hpp"

namespace lorvane::columns {
namespace {

using Error = std::optional<std::string>;

// Runs work(block, state) for each block from 0 to `blocks` on up to `threads` threads,
// each with its own State, kept between its blocks. Each thread takes the next block not
// yet taken, so a thread slowed by other work on its core leaves more blocks to the
// others. When a block fails, the blocks after it are left undone and the earliest failing
// block's reason is returned: the same whatever the threads. Rethrows what a block threw.
template <class State, class Work>
Error for_each_block(std::size_t blocks, unsigned threads, const Work& work) {
    const std::size_t workers = std::max<std::size_t>(1, std::min<std::size_t>(threads, blocks));
    std::atomic<std::size_t> next_block{0};
    std::atomic<std::size_t> failed_block{blocks};  // the earliest that failed so far
    std::vector<Error> errors(workers);             // each worker's earliest failure
    std::vector<std::size_t> error_blocks(workers, blocks);
    std::vector<std::exception_ptr> failures(workers);
    auto run = [&](std::size_t worker) {
        try {
            State state;
            for (std::size_t block = next_block++; block < blocks && block < failed_block; block = next_block++) {
                if (Error error = work(block, state)) {
                    errors[worker] = std::move(error);
                    error_blocks[worker] = block;
                    std::size_t earliest = failed_block;
                    while (block < earliest && !failed_block.compare_exchange_weak(earliest, block)) {
                    }
                    break;  // every block this worker would take next comes after it
                }
            }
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
    const auto earliest = std::min_element(error_blocks.begin(), error_blocks.end());
    if (*earliest == blocks) return std::nullopt;
    return std::move(errors[static_cast<std::size_t>(earliest - error_blocks.begin())]);
}

Error not_utf8(std::size_t row) { return "row " + std::to_string(row) + " is not valid UTF-8"; }

// Decides texts on a thread: those that are not UTF-8 as the empty text, flagged in `bad`
// (one byte per text).
struct Decider {
    DecidingRules::Scratch scratch;
    std::vector<std::string_view> checked;
    std::vector<std::uint32_t> picked;
    std::vector<std::uint8_t> bad;
    std::vector<std::uint8_t> ascii;  // what the check found, so that the engine need not look again

    void decide(const DecidingRules& rules, std::span<const std::string_view> texts) {
        picked.resize(texts.size());
        bad.assign(texts.size(), 0);
        ascii.resize(texts.size());
        bool clean = true;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const Utf8Kind kind = utf8_kind(texts[i]);
            ascii[i] = kind != Utf8Kind::beyond_ascii;  // a text that is not UTF-8 is decided as ""
            if (kind != Utf8Kind::invalid) continue;
            if (clean) checked.assign(texts.begin(), texts.end());
            clean = false;
            checked[i] = std::string_view();
            bad[i] = 1;
        }
        rules.decide(clean ? texts : std::span<const std::string_view>(checked), picked, scratch, ascii);
    }
};

// The values of the column's dictionaries, each dictionary read once however many chunks
// share it, and each value's rule.
struct Dictionaries {
    TextRows values;
    std::vector<std::vector<std::uint32_t>> ids;  // per dictionary read: its values' indices in `values`
    std::vector<std::size_t> dictionary_of;       // per chunk: its dictionary among those read
    std::vector<std::uint32_t> rule;              // per value
    std::vector<std::uint8_t> bad;                // per value: not UTF-8

    std::span<const std::uint32_t> ids_of(std::size_t chunk) const {
        const std::size_t d = dictionary_of[chunk];
        return d < ids.size() ? std::span<const std::uint32_t>(ids[d]) : std::span<const std::uint32_t>();
    }
};

Error read_dictionaries(std::span<const TextChunk> chunks, Dictionaries& out) {
    out.dictionary_of.assign(chunks.size(), SIZE_MAX);
    // The same buffers viewed alike hold the same values: chunks that share a dictionary
    // (as chunked dictionary arrays often do) share its values and their rules.
    using Key = std::tuple<std::int64_t, std::int64_t, std::vector<const void*>>;
    std::map<Key, std::size_t> read;  // the dictionary's index among those read
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        if (!chunks[c].dictionary_encoded()) continue;
        const ArrowArray& d = *chunks[c].values->dictionary;
        Key key{d.offset, d.length, std::vector<const void*>(d.buffers, d.buffers + d.n_buffers)};
        if (auto at = read.find(key); at != read.end()) {
            out.dictionary_of[c] = at->second;
            continue;
        }
        out.dictionary_of[c] = out.ids.size();
        out.ids.emplace_back();
        if (Error e = append_dictionary(chunks[c], out.values, out.ids.back())) return e;
        read.emplace(std::move(key), out.dictionary_of[c]);
    }
    return std::nullopt;
}

// What a thread keeps between its blocks of rows.
struct RowBlock {
    Decider decider;
    TextRows rows;
    std::vector<std::uint32_t> rules;
    // The rows of the block from each chunk: where they start in the block, and the chunk.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
};

}  // namespace

std::optional<std::string> decide_rows(std::span<const TextChunk> chunks, const DecidingRules& rules, unsigned threads,
                                       std::uint32_t null_rule, const DecidedBlock& decided) {
    threads = std::max(1u, threads);
    Dictionaries dictionaries;
    if (Error e = read_dictionaries(chunks, dictionaries)) return e;
    const std::span<const std::string_view> values = dictionaries.values.texts;
    if (!values.empty()) {
        dictionaries.rule.resize(values.size());
        dictionaries.bad.resize(values.size());
        const std::size_t blocks = (values.size() + block_rows - 1) / block_rows;
        Error error = for_each_block<Decider>(blocks, threads, [&](std::size_t block, Decider& decider) {
            const std::size_t begin = block * block_rows, size = std::min(block_rows, values.size() - begin);
            decider.decide(rules, values.subspan(begin, size));
            std::copy(decider.picked.begin(), decider.picked.end(), dictionaries.rule.begin() + begin);
            std::copy(decider.bad.begin(), decider.bad.end(), dictionaries.bad.begin() + begin);
            return Error();
        });
        if (error) return error;
    }

    // Where each chunk's rows start in the column.
    std::vector<std::size_t> starts(chunks.size() + 1, 0);
    for (std::size_t c = 0; c < chunks.size(); ++c)
        starts[c + 1] = starts[c] + static_cast<std::size_t>(chunks[c].length);
    const std::size_t rows = starts.back();
    const std::size_t blocks = (rows + block_rows - 1) / block_rows;
    return for_each_block<RowBlock>(blocks, threads, [&](std::size_t block, RowBlock& b) -> Error {
        const std::size_t first = block * block_rows, size = std::min(block_rows, rows - first);
        b.rows.texts.clear();
        b.rows.row_text.clear();
        b.parts.clear();
        // The chunk that holds the block's first row, then the next ones.
        auto c = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1);
        for (std::size_t row = first; row < first + size; ++c) {
            const std::size_t take = std::min(starts[c + 1], first + size) - row;
            if (take == 0) continue;  // an empty chunk
            b.parts.emplace_back(row - first, c);
            if (Error e = append_rows(chunks[c], static_cast<std::int64_t>(row - starts[c]),
                                      static_cast<std::int64_t>(take), dictionaries.ids_of(c), b.rows)) {
                return e;
            }
            row += take;
        }
        b.decider.decide(rules, b.rows.texts);
        b.rules.resize(size);
        b.parts.emplace_back(size, chunks.size());
        for (std::size_t p = 0; p + 1 < b.parts.size(); ++p) {
            const bool encoded = chunks[b.parts[p].second].dictionary_encoded();
            const std::vector<std::uint32_t>& rule = encoded ? dictionaries.rule : b.decider.picked;
            const std::vector<std::uint8_t>& bad = encoded ? dictionaries.bad : b.decider.bad;
            for (std::size_t i = b.parts[p].first; i < b.parts[p + 1].first; ++i) {
                const std::uint32_t text = b.rows.row_text[i];
                if (text == TextRows::null_row) {
                    b.rules[i] = null_rule;
                } else if (bad[text]) {
                    return not_utf8(first + i);
                } else {
                    b.rules[i] = rule[text];
                }
            }
        }
        decided(first, b.rules);
        return std::nullopt;
    });
}

}  // namespace lorvane::columns
