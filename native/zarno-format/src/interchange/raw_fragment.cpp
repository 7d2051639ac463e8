/*
 * Wraps a retained unit element in a start tag that repeats its ancestors' namespace declarations.
 * The size is worked out first and checked against the budget, then the text is written through a
 * raw pointer into a buffer of that size. The size functions and the writer must therefore agree
 * byte for byte.
 */
#include "interchange/raw_fragment.hpp"

#include <cstring>

#include "model/unit_model.hpp"
#include "xml/xml_escape.hpp"

namespace zarno::interchange {
namespace {

constexpr std::string_view kOpen = "<zarno-fragment";
constexpr std::string_view kClose = "</zarno-fragment>";

}  // namespace

std::uint64_t fragment_declarations_size(const NamespaceScope& declarations) noexcept {
    std::uint64_t size = 0;
    for (const NamespaceDeclaration& declaration : declarations) {
        // The 4 covers the space, the equals sign and two quotes: name "xmlns" with value "a"
        // takes 5 + 4 + 1 = 10 bytes.
        size = saturating_add(size, saturating_add(declaration.name.size() + 4,
                                                   xml::escaped_attribute_length(declaration.value)));
    }
    return size;
}

std::uint64_t raw_fragment_size(std::uint64_t declarations_size, const RetainedElement& unit_element) noexcept {
    // The 1 is the ">" that ends the start tag after the declarations.
    return saturating_add(saturating_add(serialized_element_size(unit_element), kOpen.size() + 1 + kClose.size()),
                          declarations_size);
}

io::InterchangeResult<std::string> build_raw_fragment(const NamespaceScope& declarations,
                                                      std::uint64_t declarations_size,
                                                      const RetainedElement& unit_element) {
    const std::uint64_t size = raw_fragment_size(declarations_size, unit_element);
    if (size > kSemanticDataBudget) return io::fail_message(std::string(kSemanticDataExceeded));
    std::string raw;
    // Every byte is written below: nothing is filled first.
    raw.resize_and_overwrite(static_cast<std::size_t>(size), [&](char* out, std::size_t count) {
        // Copies without a bounds check; only the exact size computed above keeps the writes
        // inside the buffer. Any change to what is written needs the same change in the size
        // functions.
        auto copy = [&out](std::string_view bytes) {
            std::memcpy(out, bytes.data(), bytes.size());
            out += bytes.size();
        };
        copy(kOpen);
        for (const NamespaceDeclaration& declaration : declarations) {
            copy(" ");
            copy(declaration.name);
            copy("=\"");
            out = xml::copy_escaped_attribute(out, declaration.value);
            copy("\"");
        }
        copy(">");
        out = copy_serialized_element(out, unit_element);
        copy(kClose);
        return count;
    });
    return raw;
}

}  // namespace zarno::interchange
