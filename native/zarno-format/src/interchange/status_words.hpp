#pragma once
// The status vocabularies of the interchange formats, each mapped onto the
// unit model's status words ("new", "draft", "translated", "reviewed",
// "approved", "rejected", "unknown"). Each map lower-cases the ASCII letters
// of its input first; anything not listed, the empty text included, is
// "unknown".

#include <string_view>

namespace zarno::interchange {

// XLIFF 1.2 target state: new, needs-translation -> new; translated,
// needs-review-translation -> translated; needs-review-l10n,
// needs-review-adaptation -> reviewed; signed-off, final -> approved.
std::string_view xliff_state_word(std::string_view state) noexcept;
// XLIFF 2 segment state: initial -> new, translated, reviewed, final -> approved.
std::string_view xliff2_state_word(std::string_view state) noexcept;
// Text of a TMX status property: new; draft, unapproved, notapproved,
// not-approved -> draft; translated, complete -> translated; review,
// reviewed -> reviewed; approved, final, signed-off -> approved; rejected.
std::string_view tmx_status_word(std::string_view text) noexcept;

}  // namespace zarno::interchange
