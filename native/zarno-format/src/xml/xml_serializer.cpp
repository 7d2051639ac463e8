/*
 * Writes XML pieces into a buffered output and keeps its first failure, after which further pieces
 * are skipped. The output is closed by finish() or else by the destructor, and a shared flag keeps
 * the second from repeating it.
 */
#include "xml/xml_serializer.hpp"

#include <utility>

#include "xml/xml_escape.hpp"

namespace zarno::xml {

XmlSerializer::XmlSerializer(XmlSerializer&& other) noexcept
    : out_(std::move(other.out_)), failure_(std::move(other.failure_)), released_(other.released_) {
    // The output now belongs to the new object; the old one's destructor must not flush or close
    // it.
    other.released_ = true;
}

XmlSerializer::~XmlSerializer() {
    if (released_) return;
    // Written is written: what the buffer holds still goes to the file.
    if (!failure_) (void)out_.flush();
    (void)out_.sink().close();
}

void XmlSerializer::open_tag(std::string_view name) {
    raw("<");
    raw(name);
}

// Only the value is escaped; the name goes out as given.
void XmlSerializer::attribute(std::string_view name, std::string_view value) {
    raw(" ");
    raw(name);
    raw("=\"");
    if (!failure_) keep(write_escaped_attribute(out_, value));
    raw("\"");
}

void XmlSerializer::end_tag(std::string_view name) {
    raw("</");
    raw(name);
    raw(">");
}

void XmlSerializer::text(std::string_view text) {
    if (!failure_) keep(write_escaped_text(out_, text));
}

io::Result<void> XmlSerializer::status() const {
    if (failure_) return std::unexpected(*failure_);
    return {};
}

io::Result<void> XmlSerializer::finish() {
    if (released_) return status();
    // Set before the flush, so the destructor does not close again even when flushing fails.
    released_ = true;
    if (!failure_) keep(out_.flush());
    auto closed = out_.sink().close();
    // The output is closed even after a failed write or flush, but that earlier failure is the one
    // returned.
    if (failure_) return std::unexpected(*failure_);
    return closed;
}

}  // namespace zarno::xml
