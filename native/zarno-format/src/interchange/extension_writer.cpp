#include "interchange/extension_writer.hpp"

#include <utility>

namespace zarno::interchange {
namespace {

// Up to this many pairs a scan is cheaper than an index.
constexpr std::size_t kScanLimit = 64;

}  // namespace

void ExtensionWriter::build_index() {
    index_.reserve(list_.pairs.size() * 2);
    for (std::size_t i = 0; i < list_.pairs.size(); ++i) index_.try_emplace(list_.pairs[i].first, i);
    indexed_ = true;
}

std::optional<std::size_t> ExtensionWriter::find(std::string_view key) {
    if (!indexed_ && list_.pairs.size() > kScanLimit) build_index();
    if (indexed_) {
        const auto found = index_.find(key);
        if (found == index_.end()) return std::nullopt;
        return found->second;
    }
    for (std::size_t i = 0; i < list_.pairs.size(); ++i) {
        if (list_.pairs[i].first == key) return i;
    }
    return std::nullopt;
}

void ExtensionWriter::place(std::size_t position, SharedText shared) {
    if (!shared && position >= shared_.size()) return;
    if (position >= shared_.size()) shared_.resize(list_.pairs.size());
    shared_[position] = std::move(shared);
}

std::size_t ExtensionWriter::set(std::string_view key, UnitText value) {
    if (const auto position = find(key)) {
        list_.pairs[*position].second = std::move(value.text);
        place(*position, std::move(value.shared));
        return *position;
    }
    return append(std::string(key), std::move(value));
}

std::size_t ExtensionWriter::append(std::string key, UnitText value) {
    const std::size_t position = list_.pairs.size();
    if (indexed_) index_.try_emplace(key, position);
    list_.pairs.emplace_back(std::move(key), std::move(value.text));
    place(position, std::move(value.shared));
    return position;
}

void ExtensionWriter::extend(std::size_t position, char separator, std::string_view text) {
    std::string& value = list_.pairs[position].second;
    if (position < shared_.size() && shared_[position]) {
        value = *shared_[position];
        shared_[position].reset();
    }
    value += separator;
    value += text;
}

std::string_view ExtensionWriter::value(std::size_t position) const noexcept {
    if (position < shared_.size() && shared_[position]) return *shared_[position];
    return list_.pairs[position].second;
}

void ExtensionWriter::collect_places(SharedTexts& out, SharedTextPlace::Field field, std::size_t comment) const {
    for (std::size_t i = 0; i < shared_.size(); ++i) {
        if (!shared_[i]) continue;
        SharedTextPlace place;
        place.field = field;
        place.index = field == SharedTextPlace::Field::CommentExtension ? comment : i;
        place.item = field == SharedTextPlace::Field::CommentExtension ? i : 0;
        place.text = shared_[i];
        out.push_back(std::move(place));
    }
}

}  // namespace zarno::interchange
