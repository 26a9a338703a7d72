// The kinds of the JSON decoder that need no record description.
#include "module/json/decoder.hpp"

#include <limits>

namespace lorvane::json_detail {

namespace {

// Only '-' or a digit may begin a JSON number; anything else, including a quoted "12", is a
// wrong-kind error before any number is read.
bool starts_number(int c) noexcept { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

JsonResult<double> decode_double(JsonReader& reader) {
    if (!starts_number(reader.peek())) return reader.wrong_kind("f64");
    auto number = reader.read_number();
    if (!number) return fail(std::move(number).error());
    return number.value().to_double();
}

JsonResult<std::uint32_t> decode_u32(JsonReader& reader) {
    if (!starts_number(reader.peek())) return reader.wrong_kind("u32");
    auto read = reader.read_number();
    if (!read) return fail(std::move(read).error());
    const JsonNumber& number = read.value();
    // Only an unsigned integer that fits in 32 bits is accepted. For example, 4294967296 fails as
    // an invalid value and 12.0 fails as an invalid type.
    if (number.kind == JsonNumber::Kind::unsigned_integer && number.u <= std::numeric_limits<std::uint32_t>::max()) {
        return static_cast<std::uint32_t>(number.u);
    }
    std::string message(number.kind == JsonNumber::Kind::floating ? json_message::invalid_type
                                                                  : json_message::invalid_value);
    number.describe(message);
    message += json_message::expected_prefix;
    message += "u32";
    return reader.message_error(std::move(message));
}

// The returned view is not yet stable; decode_value passes it through reader.keep before storing
// it.
JsonResult<std::string_view> decode_text(JsonReader& reader) {
    if (reader.peek() != '"') return reader.wrong_kind("a string");
    return reader.read_string();
}

// `index` is the position of the first missing required element, so a two-element array for a
// record whose third value is required reports length 2.
Failure<JsonError> invalid_length(const JsonReader& reader, std::size_t index, std::string_view expected) {
    std::string message = "invalid length ";
    message += std::to_string(index);
    message += json_message::expected_prefix;
    message += expected;
    return reader.message_error(std::move(message));
}

}  // namespace lorvane::json_detail
