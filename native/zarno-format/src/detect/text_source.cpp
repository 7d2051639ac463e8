/*
 * Supplies the rewind, mark skipping and refills behind the inline byte reads. Unread bytes lie
 * between next_ and end_; refilling from a file moves them to the buffer's front and reads in
 * after them. A failure is kept in error_, and from then on refill and rewind return false.
 */
#include "detect/text_source.hpp"

#include <cstring>
#include <string_view>

namespace zarno::detect {
namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

bool TextSource::rewind() {
    if (failed()) return false;
    return restart();
}

void TextSource::skip_byte_order_mark() {
    // A read may deliver only one or two bytes, so refill until three are there or the input ends.
    while (static_cast<std::size_t>(end_ - next_) < kByteOrderMark.size() && refill()) {
    }
    if (std::string_view(next_, static_cast<std::size_t>(end_ - next_)).starts_with(kByteOrderMark))
        consume(kByteOrderMark.size());
}

bool SpanTextSource::restart() {
    next_ = bytes_.data();
    end_ = bytes_.data() + bytes_.size();
    return true;
}

bool FileTextSource::refill() {
    if (exhausted_ || failed()) return false;
    const auto kept = static_cast<std::size_t>(end_ - next_);
    // No room left: a read of length zero would return nothing and pass for the end of the file.
    if (kept == buffer_.size()) return true;
    if (kept != 0 && next_ != buffer_.data()) std::memmove(buffer_.data(), next_, kept);
    auto read = file_.read_once(std::span<char>(buffer_.data() + kept, buffer_.size() - kept));
    if (!read) {
        error_ = std::move(read).error();
        next_ = end_ = buffer_.data();
        return false;
    }
    next_ = buffer_.data();
    end_ = buffer_.data() + kept + *read;
    if (*read == 0) exhausted_ = true;
    return *read != 0;
}

bool FileTextSource::restart() {
    next_ = end_ = buffer_.data();
    exhausted_ = false;
    if (auto moved = file_.seek_to(0); !moved) {
        error_ = std::move(moved).error();
        return false;
    }
    return true;
}

}  // namespace zarno::detect
