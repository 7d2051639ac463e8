// Arbitrary bytes as the PO metadata JSON of a document extension. The
// event-driven decoder must agree with a whole-document parse: the pairs of
// an object of strings (each key once, its last value, keys in byte order),
// and a failure for anything else.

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

    const nlohmann::json whole = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    bool strings_only = whole.is_object();
    if (strings_only) {
        for (const auto& member : whole.items()) strings_only = strings_only && member.value().is_string();
    }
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
