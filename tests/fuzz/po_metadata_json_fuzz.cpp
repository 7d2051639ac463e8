// Arbitrary bytes as the PO metadata JSON of a document extension. The
// event-driven decoder must agree with a whole-document parse: the pairs of
// an object of strings (each key once, its last value, keys in byte order),
// and a failure for anything else, a replaced member that was no string too.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_target.hpp"
#include "po/po_header.hpp"

namespace {

using namespace zarno;

ZARNO_FUZZ_TARGET(po_metadata_json) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto decoded = po::decode_po_metadata_json(text);

    // Every member value counts, also one that a later duplicate key
    // replaces: the decoder stops at the first value that is not a string.
    bool every_value_string = true;
    const auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (depth == 1 && ((event == Event::value && !parsed.is_string()) || event == Event::object_start ||
                           event == Event::array_start)) {
            every_value_string = false;
        }
        return true;
    };
    const nlohmann::json whole = nlohmann::json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    const bool strings_only = whole.is_object() && every_value_string;
    FUZZ_CHECK(decoded.has_value() == strings_only);
    if (!decoded) {
        FUZZ_CHECK(decoded.error().display_text().starts_with("invalid PO metadata JSON: "));
        return;
    }
    std::vector<po::HeaderField> expected;
    for (const auto& member : whole.items()) expected.emplace_back(member.key(), member.value().get<std::string>());
    FUZZ_CHECK(*decoded == expected);
}

}  // namespace
