/*
 * Turns a writer error into the text users see, with one overload for each kind of failure held in
 * the variant.
 */
#include "writer/document_write_error.hpp"

#include "text/quoted_form.hpp"

namespace zarno::writer {

std::string DocumentWriteError::message() const {
    struct Render {
        std::string operator()(const WriteIoFailure& failure) const {
            return "failed to write Zarno document: " + failure.error.text();
        }
        std::string operator()(const DuplicateKey& duplicate) const {
            std::string text = "duplicate key ";
            // Only the key is quoted; the path is appended as it stands, since a unit's path
            // already carries its quoted identifier.
            append_quoted_form(text, duplicate.key);
            text += " in ";
            text += duplicate.path;
            return text;
        }
        std::string operator()(const LineTooLong& line) const {
            return "canonical line is " + std::to_string(line.length) + " bytes; maximum is " +
                   std::to_string(line.limit) + " bytes";
        }
        std::string operator()(const WrongState& wrong) const {
            return "cannot " + wrong.operation + " while writer is " + wrong.state;
        }
        std::string operator()(const OutputExceeded& exceeded) const { return exceeded.message; }
    };
    // The visit compiles only if Render accepts every alternative, so a new error kind needs its
    // overload here.
    return std::visit(Render{}, detail);
}

}  // namespace zarno::writer
