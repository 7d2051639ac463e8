#pragma once
// Shared helpers of the JSON tests: documents in anonymous files, and a
// whole scan collected as entries or its error text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/file.hpp"
#include "json/json_scanner.hpp"

namespace zarno::json::testing {

// An anonymous file holding `bytes`, positioned at its start.
inline io::File file_holding(std::string_view bytes) {
    auto file = io::create_temporary_file();
    EXPECT_TRUE(file);
    EXPECT_TRUE(file->write_all({bytes.data(), bytes.size()}));
    EXPECT_TRUE(file->seek_to(0));
    return std::move(*file);
}

// A directory of this process's own, removed when it ends: runs of the
// tests side by side (builds, worktrees) must not write each other's files.
inline const std::string& test_directory() {
    static const struct Directory {
        std::string path;
        Directory() {
            std::string name = ::testing::TempDir() + "zarno-json-XXXXXX";
            if (::mkdtemp(name.data()) != nullptr) path = name + "/";
        }
        ~Directory() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    } directory;
    return directory.path;
}

// A file named `name` in the test's temporary directory holding `bytes`.
inline std::string write_file(const std::string& name, std::string_view bytes) {
    EXPECT_FALSE(test_directory().empty());
    const std::string path = test_directory() + name;
    auto file = io::open_for_writing(path);
    EXPECT_TRUE(file);
    EXPECT_TRUE(file->write_all({bytes.data(), bytes.size()}));
    return path;
}

using Path = std::vector<std::string>;
using Entries = std::vector<std::pair<Path, std::string>>;

struct Scan {
    Entries entries;
    std::vector<std::string> roots;
    std::optional<JsonError> error;

    // "TypeError: ...", "ValueError: ..." or "OSError: ..." for messages.
    std::string error_text() const {
        if (!error) return "no error";
        switch (error->error_class) {
            case JsonErrorClass::Io: return "OSError: " + error->text();
            case JsonErrorClass::Type: return "TypeError: " + error->text();
            case JsonErrorClass::Value: break;
        }
        return "ValueError: " + error->text();
    }
};

inline Scan scan_bytes(std::string_view bytes, bool discover = false) {
    Scan scan;
    auto scanner = open_json_scanner_file(file_holding(bytes));
    if (!scanner) {
        scan.error = std::move(scanner.error());
        return scan;
    }
    (*scanner)->discover_roots = discover;
    JsonEntry entry;
    for (;;) {
        auto next = next_json_entry(**scanner, entry);
        if (!next) {
            scan.error = std::move(next.error());
            break;
        }
        if (!*next) break;
        scan.entries.emplace_back(std::vector<std::string>(entry.path.begin(), entry.path.end()), entry.value);
    }
    scan.roots = (*scanner)->roots;
    return scan;
}

}  // namespace zarno::json::testing
