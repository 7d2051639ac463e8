#pragma once
// The one error value of the interchange, PO and CSV readers, the exporters
// and the conversions: a message of the failing code, an I/O error, or an
// error of the XML tokenizer. Moved outward unchanged until the frame raises
// it (ValueError, plain OSError, ValueError "invalid XML: ...").

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "io/io_error.hpp"

namespace zarno::io {

struct MessageError {
    std::string text;  // the whole message, composed by the failing code
};

struct XmlError {
    std::string description;  // the tokenizer's description, without "invalid XML: "
};

class InterchangeError {
public:
    enum class Kind { Message, Io, Xml };

    static InterchangeError message(std::string text) { return InterchangeError(MessageError{std::move(text)}); }
    static InterchangeError io(IoError error) { return InterchangeError(std::move(error)); }
    static InterchangeError xml(std::string description) {
        return InterchangeError(XmlError{std::move(description)});
    }

    Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
    const std::string& message_text() const { return std::get<MessageError>(value_).text; }
    const IoError& io_error() const { return std::get<IoError>(value_); }
    const std::string& xml_description() const { return std::get<XmlError>(value_).description; }

    // What the raised exception's single argument reads: the message, the I/O
    // error's text, or "invalid XML: " and the description.
    std::string display_text() const;

    bool operator==(const InterchangeError& other) const { return display_text() == other.display_text() && kind() == other.kind(); }

private:
    using Value = std::variant<MessageError, IoError, XmlError>;
    explicit InterchangeError(Value value) : value_(std::move(value)) {}
    Value value_;
};

template <class T>
using InterchangeResult = std::expected<T, InterchangeError>;

inline std::unexpected<InterchangeError> fail_message(std::string text) {
    return std::unexpected(InterchangeError::message(std::move(text)));
}
inline std::unexpected<InterchangeError> fail_io(IoError error) {
    return std::unexpected(InterchangeError::io(std::move(error)));
}
inline std::unexpected<InterchangeError> fail_xml(std::string description) {
    return std::unexpected(InterchangeError::xml(std::move(description)));
}

}  // namespace zarno::io
