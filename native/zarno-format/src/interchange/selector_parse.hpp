#pragma once
// The one parse of the interchange functions' text selectors (format, mode,
// PO mode): an exact, case-sensitive match against a table of words, and a
// refusal that shows the text in quoted form after the caller's lead-in.

#include <span>
#include <string>
#include <string_view>

#include "io/interchange_error.hpp"
#include "text/quoted_form.hpp"

namespace zarno::interchange {

template <class Value>
struct SelectorWord {
    std::string_view text;
    Value value;
};

// `lead` followed by the quoted form of `text`:
// "mode must be 'full', 'text', or 'text_status', got \"Full\"".
inline io::InterchangeError refused_selector(std::string_view lead, std::string_view text) {
    std::string message(lead);
    append_quoted_form(message, text);
    return io::InterchangeError::message(std::move(message));
}

template <class Value>
io::InterchangeResult<Value> parse_selector(std::span<const SelectorWord<Value>> words, std::string_view text,
                                            std::string_view refusal_lead) {
    for (const SelectorWord<Value>& word : words) {
        if (word.text == text) return word.value;
    }
    return std::unexpected(refused_selector(refusal_lead, text));
}

}  // namespace zarno::interchange
