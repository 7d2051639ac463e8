#pragma once
// XML's default whitespace handling, as other tools apply it to the text of
// an element that does not declare xml:space="preserve": TAB, LF, CR and
// spaces at either end removed, every other run of them made one space. A
// writer that must keep such a text exactly declares "preserve" around it.

#include <string_view>

namespace zarno::xml {

// Whether that handling would change `text`: a TAB, LF or CR anywhere, a
// space at either end, or two spaces in a row.
bool changed_by_default_space(std::string_view text) noexcept;

// Whether `text` holds nothing but XML white space (space, TAB, LF, CR).
bool is_white_space_only(std::string_view text) noexcept;

}  // namespace zarno::xml
