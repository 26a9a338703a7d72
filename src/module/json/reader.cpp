/*
 * Reads strict JSON text with one cursor, `index_`, that only moves forward; callers dispatch on
 * peek() and then call the matching read, open, step or end method. Strings without escapes come
 * back as views into the text, and escaped ones are built in `scratch_`; keep() copies the latter
 * into the caller's deque. `scratch_` is also the bracket stack of skip_value, so any view into it
 * ends there too. `depth_` counts down from initial_depth through open_container and back up
 * through close_container. Errors carry only their text until error_ending counts lines, so a
 * position costs a scan of the text only when something fails.
 */
#include "module/json/reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

#include "common/utf8.hpp"
#include "module/json/float_text.hpp"
#include "module/json/string_scan.hpp"

namespace lorvane {

using namespace json_message;

namespace {

// Bytes that end a run of plain string text: the double quote, the backslash, and the
// control bytes below 0x20.
// Per byte: its value as a hex digit, or not_hex.
constexpr std::uint8_t not_hex = 0xFF;
constexpr std::array<std::uint8_t, 256> hex_values = [] {
    std::array<std::uint8_t, 256> table{};
    // `table{}` fills every entry with 0, which is the value of the digit '0', so every entry is
    // first set to not_hex and only the 22 hex digit bytes get a value.
    for (auto& v : table) v = not_hex;
    for (int c = 0; c < 10; ++c) table['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        table['a' + c] = static_cast<std::uint8_t>(10 + c);
        table['A' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return table;
}();

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// A string as it appears in a wrong-kind message: between double quotes, with the
// quote, the backslash, tab, carriage return and line feed escaped, and the other
// control bytes written as \u{..}.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    static constexpr char digits[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out += digits[c >> 4];
                    out += digits[c & 0xF];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

}  // namespace

std::string JsonError::display() const {
    // A line of 0 marks an error with no position, so only the text is shown.
    if (line == 0) return text;
    std::string out = text;
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(column);
    return out;
}

// The error's byte is the one before `end`; it belongs to the line that the line feeds
// before it leave it on.
JsonError JsonReader::error_ending(std::size_t end, std::string text) const {
    JsonError error{std::move(text), 1, 0};
    if (end > 0) {
        const std::string_view before = text_.substr(0, end - 1);
        const std::size_t last_feed = before.rfind('\n');
        const std::size_t line_start = last_feed == std::string_view::npos ? 0 : last_feed + 1;
        error.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        error.column = end - line_start;
    }
    return error;
}

Failure<JsonError> JsonReader::syntax_error_at(std::size_t at, std::string_view text) const {
    // At the end of the text `at` equals the size, and the clamp makes the last byte the error's
    // byte; e.g. "[1" fails at its '1', column 2.
    return fail(error_ending(std::min(at + 1, text_.size()), std::string(text)));
}

Failure<JsonError> JsonReader::message_error(std::string text) const {
    // The error lies at the byte before `index_`, the last one consumed.
    return fail(error_ending(index_, std::move(text)));
}

// describe_value consumes a scalar, so the message points at its last byte; a malformed value
// returns its own syntax error instead of a wrong-kind message.
Failure<JsonError> JsonReader::wrong_kind(std::string_view expected) {
    std::string message(invalid_type);
    if (auto described = describe_value(message); !described) return fail(std::move(described).error());
    message += expected_prefix;
    message += expected;
    return message_error(std::move(message));
}

// ---- strings ----

JsonResult<std::string_view> JsonReader::read_string() {
    // The caller stands at the opening quote, so the text starts one byte later.
    const std::size_t start = index_ + 1;
    const std::size_t i = find_json_special(text_, start);
    // Fast path: no escape before the closing quote, so the view points into the text and lives as
    // long as it does.
    if (i < text_.size() && text_[i] == '"') {
        index_ = i + 1;
        return text_.substr(start, i - start);
    }
    // `index_` now stands at a backslash, a control byte or the end, and read_escaped_string
    // copies everything before it.
    index_ = i;
    return read_escaped_string(start);
}

std::string_view JsonReader::keep(std::string_view read) {
    const auto at = reinterpret_cast<std::uintptr_t>(read.data());
    const auto begin = reinterpret_cast<std::uintptr_t>(text_.data());
    // A view whose data lies within the text, an empty one at its end included, is returned
    // unchanged. Any other view, from the scratch buffer, is copied into the deque, whose elements
    // keep their addresses when more are added at the back.
    if (at >= begin && at - begin <= text_.size()) return read;
    return kept_.emplace_back(read);
}

// Continues a string at its first backslash, control byte or the end of the text,
// building its text in the scratch buffer.
JsonResult<std::string_view> JsonReader::read_escaped_string(std::size_t start) {
    scratch_.assign(text_.data() + start, index_ - start);
    for (;;) {
        if (index_ == text_.size()) return syntax_error(eof_string);
        const char c = text_[index_];
        if (c == '"') {
            ++index_;
            return std::string_view(scratch_);
        }
        // find_json_special stops only at a quote, a backslash, a byte below 0x20 or the end, so
        // any byte other than a quote or backslash here is a control byte.
        if (c != '\\') return syntax_error(control_character);
        ++index_;
        LORVANE_TRY(read_escape(&scratch_));
        // After each escape, the next plain run is found and appended in one piece.
        const std::size_t run = index_;
        index_ = find_json_special(text_, run);
        scratch_.append(text_.data() + run, index_ - run);
    }
}

// Walks like read_escaped_string but builds nothing; read_escape(nullptr) still checks every
// escape and surrogate pair.
JsonResult<void> JsonReader::skip_string() {
    ++index_;
    for (;;) {
        index_ = find_json_special(text_, index_);
        if (index_ == text_.size()) return syntax_error(eof_string);
        const char c = text_[index_];
        if (c == '"') {
            ++index_;
            return {};
        }
        if (c != '\\') return syntax_error(control_character);
        ++index_;
        LORVANE_TRY(read_escape(nullptr));
    }
}

JsonResult<std::uint16_t> JsonReader::read_hex4() {
    std::uint16_t unit = 0;
    for (int k = 0; k < 4; ++k) {
        if (index_ == text_.size()) return syntax_error(eof_string);
        const std::uint8_t digit = hex_values[static_cast<unsigned char>(text_[index_])];
        if (digit == not_hex) return syntax_error(invalid_escape);
        // Digits accumulate from the most significant one, e.g. "00e9" gives 0xE9; the end of the
        // text or any non-hex byte fails.
        unit = static_cast<std::uint16_t>(unit * 16 + digit);
        ++index_;
    }
    return unit;
}

// After a backslash: one escape, appended to `into` unless it is null (validation only).
JsonResult<void> JsonReader::read_escape(std::string* into) {
    if (index_ == text_.size()) return syntax_error(eof_string);
    char plain = 0;
    switch (text_[index_]) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': break;
        default: return syntax_error(invalid_escape);
    }
    ++index_;
    if (plain) {
        if (into) *into += plain;
        return {};
    }
    auto unit = read_hex4();
    if (!unit) return fail(std::move(unit).error());
    char32_t cp = unit.value();
    // A low surrogate with no high one before it fails at its last hex digit.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return syntax_error_at(index_ - 1, lone_surrogate);
    // A high surrogate must be followed at once by a backslash, a 'u' and four hex digits of a low
    // surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (index_ == text_.size()) return syntax_error(eof_string);
        if (text_[index_] != '\\') return syntax_error(unexpected_end_of_hex);
        ++index_;
        if (index_ == text_.size()) return syntax_error(eof_string);
        if (text_[index_] != 'u') return syntax_error(unexpected_end_of_hex);
        ++index_;
        auto low = read_hex4();
        if (!low) return fail(std::move(low).error());
        if (low.value() < 0xDC00 || low.value() > 0xDFFF) return syntax_error_at(index_ - 1, lone_surrogate);
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low.value() - 0xDC00u);
    }
    if (into) {
        char bytes[4];
        // The UTF-8 bytes of the code point are appended, as many as the length that encode_utf8
        // returns.
        into->append(bytes, utf8::encode_utf8(cp, bytes));
    }
    return {};
}

// ---- literals and numbers ----

JsonResult<void> JsonReader::read_literal(std::string_view word) {
    // The first byte was already matched by the caller's dispatch, so comparison starts at k = 1;
    // a mismatch fails at the mismatching byte, and running out of text moves `index_` to the end
    // so the error lies at the last byte.
    for (std::size_t k = 1; k < word.size(); ++k) {
        const std::size_t at = index_ + k;
        if (at == text_.size()) {
            index_ = at;
            return syntax_error(eof_value);
        }
        if (text_[at] != word[k]) return syntax_error_at(at, expected_ident);
    }
    index_ += word.size();
    return {};
}

// At a place where a digit is due: the end of the text or any other byte fails.
JsonResult<void> JsonReader::expect_digit() {
    if (index_ == text_.size()) return syntax_error(eof_value);
    if (!is_digit(text_[index_])) return syntax_error(invalid_number);
    return {};
}

JsonResult<JsonNumber> JsonReader::read_number() {
    const char* p = text_.data();
    const std::size_t n = text_.size();
    const std::size_t start = index_;
    // Precondition: the caller stands at '-' or a digit, so `index_` is inside the text.
    const bool negative = p[index_] == '-';
    if (negative) ++index_;
    LORVANE_TRY(expect_digit());

    std::uint64_t magnitude = 0;
    bool too_long = false;           // the integer part does not fit in 64 bits
    std::int64_t leading_place = 0;  // decimal place of the first non-zero digit, roughly
    if (p[index_] == '0') {
        ++index_;
        // A leading zero may not be followed by another digit, so "01" fails and "0.5" reads.
        if (index_ < n && is_digit(p[index_])) return syntax_error(invalid_number);
    } else {
        for (; index_ < n && is_digit(p[index_]); ++index_) {
            const unsigned digit = static_cast<unsigned>(p[index_] - '0');
            // magnitude * 10 + digit fits in 64 bits exactly when magnitude <= (max - digit) / 10;
            // once the part is too long, digits are still counted but no longer added.
            if (!too_long && magnitude <= (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                magnitude = magnitude * 10 + digit;
            else
                too_long = true;
            ++leading_place;
        }
    }
    bool integral = true;
    if (index_ < n && p[index_] == '.') {
        integral = false;
        ++index_;
        LORVANE_TRY(expect_digit());
        // `leading_place` is only used to tell an overflowing number from an underflowing one.
        // Zeros after the point and before the first non-zero digit lower it, so "0.001" ends with
        // -2.
        bool nonzero_seen = leading_place > 0;
        for (; index_ < n && is_digit(p[index_]); ++index_) {
            if (!nonzero_seen) {
                if (p[index_] == '0')
                    --leading_place;
                else
                    nonzero_seen = true;
            }
        }
    }
    std::int64_t exponent = 0;
    if (index_ < n && (p[index_] == 'e' || p[index_] == 'E')) {
        integral = false;
        ++index_;
        bool exponent_negative = false;
        if (index_ < n && (p[index_] == '+' || p[index_] == '-')) {
            exponent_negative = p[index_] == '-';
            ++index_;
        }
        LORVANE_TRY(expect_digit());
        for (; index_ < n && is_digit(p[index_]); ++index_)
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (p[index_] - '0');
        if (exponent_negative) exponent = -exponent;
    }

    JsonNumber out;
    // An integer literal that fits keeps its exact value; a non-negative one is always unsigned.
    if (integral && !too_long) {
        if (!negative) {
            out.kind = JsonNumber::Kind::unsigned_integer;
            out.u = magnitude;
            return out;
        }
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
        // Magnitudes from 1 to 2^63 fit a negative int64. 2^63 itself is set to the minimum
        // directly because negating it as an int64 would overflow.
        if (magnitude != 0 && magnitude <= min_magnitude) {
            out.kind = JsonNumber::Kind::signed_integer;
            out.i = magnitude == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                               : -static_cast<std::int64_t>(magnitude);
            return out;
        }
        out.kind = JsonNumber::Kind::floating;  // "-0" and negatives beyond 64 bits
        // E.g. "-9223372036854775809" (2^63 + 1) becomes the nearest double, -2^63; "-0" becomes
        // -0.0.
        out.d = -static_cast<double>(magnitude);
        return out;
    }

    out.kind = JsonNumber::Kind::floating;
    // The whole literal, sign included, is handed to from_chars, since the JSON number syntax read
    // above is also accepted there.
    const auto [end, ec] = std::from_chars(p + start, p + index_, out.d);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Either rounds to infinity (fails) or to zero (reads as a signed zero).
        if (exponent + leading_place > 0) return syntax_error_at(index_ - 1, number_out_of_range);
        out.d = negative ? -0.0 : 0.0;
    }
    return out;
}

// ---- containers ----

JsonResult<void> JsonReader::open_container() {
    // `depth_` starts at 128 and the open that brings it to 0 fails, so at most 127 containers can
    // be open at once.
    if (--depth_ == 0) return syntax_error(recursion_limit);
    ++index_;
    return {};
}

// Steps over the comma before the next item of an open array or object: false at its
// closing byte (not consumed); otherwise the reader stands at the item.
JsonResult<bool> JsonReader::next_item(bool& first, char closing) {
    // `first` belongs to the caller; it starts true and is cleared at the first item, so every
    // later item must be preceded by a comma.
    const bool array = closing == ']';
    int c = peek();
    if (c == end_of_text) return syntax_error(array ? eof_list : eof_object);
    if (c == closing) return false;
    if (first) {
        first = false;
    } else if (c == ',') {
        ++index_;
        c = peek();
        if (c == closing) return syntax_error(trailing_comma);
        if (c == end_of_text) return syntax_error(eof_value);
    } else {
        return syntax_error(array ? expected_comma_or_bracket : expected_comma_or_brace);
    }
    return true;
}

JsonResult<bool> JsonReader::next_element(bool& first) { return next_item(first, ']'); }

JsonResult<bool> JsonReader::next_key(bool& first) {
    auto has = next_item(first, '}');
    // Only an item that is present must start with a quote; an error or the closing brace passes
    // through unchanged.
    if (has && has.value() && peek() != '"') return syntax_error(key_not_a_string);
    return has;
}

JsonResult<void> JsonReader::read_colon() {
    const int c = peek();
    if (c == ':') {
        ++index_;
        return {};
    }
    // When the text has ended before the colon, the object is reported as unfinished.
    return syntax_error(c == end_of_text ? eof_object : expected_colon);
}

JsonResult<void> JsonReader::end_array() {
    int c = peek();
    if (c == ']') {
        ++index_;
        return {};
    }
    if (c == end_of_text) return syntax_error(eof_list);
    // Past the last allowed element, a comma followed by ']' is reported as a trailing comma; any
    // other byte counts as trailing characters.
    if (c == ',') {
        ++index_;
        if (peek() == ']') return syntax_error(trailing_comma);
    }
    return syntax_error(trailing_characters);
}

JsonResult<void> JsonReader::end_text() {
    if (peek() == end_of_text) return {};
    return syntax_error(trailing_characters);
}

// One value of any kind. Open brackets are kept as a stack of bytes in the scratch
// buffer, so the depth of the value costs no call stack.
JsonResult<void> JsonReader::skip_value() {
    // The scratch buffer becomes a stack of '[' and '{', so this ends any string view that
    // read_string left in it; `depth_` is not touched.
    scratch_.clear();
    for (;;) {
        // A value is due.
        int c = peek();
        switch (c) {
            case end_of_text: return syntax_error(eof_value);
            case '"': LORVANE_TRY(skip_string()); break;
            case 'n': LORVANE_TRY(read_literal("null")); break;
            case 't': LORVANE_TRY(read_literal("true")); break;
            case 'f': LORVANE_TRY(read_literal("false")); break;
            // clang-format off
            case '-': case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9': LORVANE_TRY(read_number()); break;
            // clang-format on
            case '[':
                // An empty array is a complete value; otherwise its bracket is pushed and the loop
                // reads its first element.
                ++index_;
                c = peek();
                if (c == end_of_text) return syntax_error(eof_list);
                if (c == ']') {
                    ++index_;
                    break;
                }
                scratch_ += '[';
                continue;
            case '{':
                ++index_;
                c = peek();
                if (c == end_of_text) return syntax_error(eof_object);
                if (c == '}') {
                    ++index_;
                    break;
                }
                // An object's first key and colon are consumed before its brace is pushed, so the
                // next pass reads the member's value.
                if (c != '"') return syntax_error(key_not_a_string);
                LORVANE_TRY(skip_string());
                LORVANE_TRY(read_colon());
                scratch_ += '{';
                continue;
            default: return syntax_error(expected_value);
        }
        // A value has ended: close brackets until another value is due.
        for (;;) {
            // An empty stack means the outermost value has ended. E.g. for [1,{"a":2}], the
            // closing loop meets ',', then '}' and ']' pop the stack, and the call returns here.
            if (scratch_.empty()) return {};
            const bool in_array = scratch_.back() == '[';
            const char closing = in_array ? ']' : '}';
            c = peek();
            if (c == closing) {
                ++index_;
                scratch_.pop_back();
                continue;
            }
            if (c == ',') {
                ++index_;
                c = peek();
                if (c == closing) return syntax_error(trailing_comma);
                if (c == end_of_text) return syntax_error(eof_value);
                // After a comma in an object, the next key and its colon are consumed here so that
                // the outer loop again reads a value.
                if (!in_array) {
                    if (c != '"') return syntax_error(key_not_a_string);
                    LORVANE_TRY(skip_string());
                    LORVANE_TRY(read_colon());
                }
                break;
            }
            if (c == end_of_text) return syntax_error(in_array ? eof_list : eof_object);
            return syntax_error(in_array ? expected_comma_or_bracket : expected_comma_or_brace);
        }
    }
}

// The number's kind decides the word, and a double is shown in the same float text form that the
// writer uses.
void JsonNumber::describe(std::string& out) const {
    switch (kind) {
        case Kind::unsigned_integer:
            out += "integer `";
            out += std::to_string(u);
            break;
        case Kind::signed_integer:
            out += "integer `";
            out += std::to_string(i);
            break;
        case Kind::floating:
            out += "floating point `";
            append_float(out, d);
            break;
    }
    out += '`';
}

// Scalars are consumed whole, with their own syntax errors; '[' and '{' are only named and not
// consumed.
JsonResult<void> JsonReader::describe_value(std::string& out) {
    switch (peek()) {
        case end_of_text: return syntax_error(eof_value);
        case 'n':
            LORVANE_TRY(read_literal("null"));
            out += "null";
            return {};
        case 't':
            LORVANE_TRY(read_literal("true"));
            out += "boolean `true`";
            return {};
        case 'f':
            LORVANE_TRY(read_literal("false"));
            out += "boolean `false`";
            return {};
        // clang-format off
        case '-': case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': {
            // clang-format on
            auto number = read_number();
            if (!number) return fail(std::move(number).error());
            number.value().describe(out);
            return {};
        }
        case '"': {
            auto text = read_string();
            if (!text) return fail(std::move(text).error());
            out += "string ";
            append_quoted(out, text.value());
            return {};
        }
        case '[': out += "sequence"; return {};
        case '{': out += "map"; return {};
        default: return syntax_error(expected_value);
    }
}

}  // namespace lorvane
