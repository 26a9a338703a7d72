// Prints the schema of every record the module reads or writes, as JSON, from the records'
// one description each (Describe<>): tools/gen_schema.py writes the stubs' record types
// and the reference's tables from it, and CI checks that what is committed is what it
// writes. Built with the C++ tests (-DLORVANE_TESTS=ON).
//
//   {"records": [{"name": "EmiRequest", "role": "request", "fields": [
//       {"key": "mode", "presence": "required", "kind": {"type": "enum", "names": [...]}}, ...]}, ...]}
//
// Records come in the order of the functions (each request, then its result), each
// after the records it holds and only once. Kinds: float, int (with "bits" and
// "signed"), text, enum (with "names"), text_form (with "name" and "format"), record
// (with "name"), list, optional and picks (each with "of").
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "categorizer/records.hpp"
#include "common/describe.hpp"
#include "emi/records.hpp"

namespace lorvane {
namespace {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + '"';
}

std::string presence_name(Presence presence) {
    switch (presence) {
        case Presence::required: return "required";
        case Presence::optional: return "optional";
        case Presence::defaulted: return "defaulted";
    }
    return "required";
}

class Schema {
public:
    // Adds T, after the records it holds, unless it is there already.
    template <class T>
    void add(std::string_view role) {
        if (!seen_.insert(std::string(Describe<T>::name)).second) return;
        std::string fields;
        for_each_field<T>([&](const auto& f) {
            using Member = typename std::decay_t<decltype(f)>::member_type;
            if (!fields.empty()) fields += ",\n    ";
            fields += "{\"key\": " + quoted(f.key) + ", \"presence\": " + quoted(presence_name(f.presence));
            if (f.presence == Presence::defaulted) fields += ", \"default\": " + default_of<T>(f.member);
            fields += ", \"kind\": " + kind<Member>(role) + "}";
        });
        records_.push_back("{\"name\": " + quoted(Describe<T>::name) + ", \"role\": " + quoted(role) +
                           ", \"fields\": [\n    " + fields + "]}");
    }

    void print() const {
        std::printf("{\"records\": [\n");
        for (std::size_t i = 0; i < records_.size(); ++i) {
            std::printf("  %s%s\n", records_[i].c_str(), i + 1 < records_.size() ? "," : "");
        }
        std::printf("]}\n");
    }

private:
    template <class T, class Member>
    static std::string default_of(Member T::*member) {
        const Member value = T{}.*member;
        if constexpr (std::is_floating_point_v<Member>) {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", value);
            std::string shown = text;
            if (shown.find_first_of(".en") == std::string::npos) shown += ".0";
            return shown;
        } else if constexpr (std::is_integral_v<Member>) {
            return std::to_string(value);
        } else {
            return "null";  // a default the reference does not show
        }
    }

    template <class K>
    std::string kind(std::string_view role) {
        if constexpr (std::is_same_v<K, double>) {
            return "{\"type\": \"float\"}";
        } else if constexpr (std::is_integral_v<K>) {
            return "{\"type\": \"int\", \"bits\": " + std::to_string(8 * sizeof(K)) +
                   ", \"signed\": " + (std::is_signed_v<K> ? "true" : "false") + "}";
        } else if constexpr (std::is_same_v<K, std::string_view>) {
            return "{\"type\": \"text\"}";
        } else if constexpr (is_named_enum<K>) {
            std::string names;
            for (const std::string_view name : EnumNames<K>::names) names += (names.empty() ? "" : ", ") + quoted(name);
            return "{\"type\": \"enum\", \"names\": [" + names + "]}";
        } else if constexpr (is_text_form<K>) {
            return "{\"type\": \"text_form\", \"format\": " + quoted(TextForm<K>::format_text) + "}";
        } else if constexpr (is_record<K>) {
            add<K>(role);
            return "{\"type\": \"record\", \"name\": " + quoted(Describe<K>::name) + "}";
        } else if constexpr (is_optional<K>) {
            return "{\"type\": \"optional\", \"of\": " + kind<typename K::value_type>(role) + "}";
        } else if constexpr (is_vector<K>) {
            return "{\"type\": \"list\", \"of\": " + kind<typename K::value_type>(role) + "}";
        } else if constexpr (is_picks<K>) {
            return "{\"type\": \"picks\", \"of\": " + kind<std::decay_t<decltype(K{}.choices[0])>>(role) + "}";
        } else {
            static_assert(is_record<K>, "a member of a kind the schema does not know");
            return {};
        }
    }

    std::set<std::string> seen_;
    std::vector<std::string> records_;
};

}  // namespace
}  // namespace lorvane

int main() {
    using namespace lorvane;
    Schema schema;
    schema.add<emi::EmiRequest>("request");
    schema.add<emi::EmiResponse>("result");
    schema.add<categorizer::CategorizeRequest>("request");
    schema.add<categorizer::CategorizeResponse>("result");
    schema.add<categorizer::DeriveRulesRequest>("request");
    schema.add<categorizer::DeriveRulesResponse>("result");
    schema.print();
    return 0;
}
