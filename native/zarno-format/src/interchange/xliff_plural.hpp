#pragma once
// Gettext plurals carried through XLIFF and TMX as one unit per plural form:
// each form's "gettext_index" (the singular is "0") and "po_msgid_plural"
// give back the plural, and a member of an XLIFF plural family shows its
// index as a trailing "[N]" of its identifier.

#include <optional>
#include <string>
#include <string_view>

#include "interchange/unit_metadata.hpp"
#include "model/reader_header.hpp"
#include "model/unit_model.hpp"

namespace zarno::interchange {

inline constexpr std::string_view kGettextIndexKey = "gettext_index";
inline constexpr std::string_view kMsgidPluralKey = "po_msgid_plural";

// A plural of variant = the "po_msgid_plural" value and the single extension
// ("gettext_index", its value), when the map holds both keys (exact,
// case-sensitive); nothing otherwise. Values are taken as they stand.
std::optional<UnitPlural> plural_from_extensions(const ExtensionMap& extensions);
std::optional<UnitPlural> plural_from_extensions(const UnitMetadata& metadata);
// The same from the two values as found (null: the key is absent).
std::optional<UnitPlural> plural_from_values(const std::string* index, const std::string* variant);

// The digits of a trailing "[N]" of the metadata's "unit_id" when the map has
// one, else of the identifier; "0" when there is no such index (no "[", an
// empty or non-digit index, text after the "]"). Only the last "[" counts.
// The result views one of the inputs or a static "0".
std::string_view plural_index_from_unit_id(std::string_view unit_id, const UnitMetadata& metadata);

}  // namespace zarno::interchange
