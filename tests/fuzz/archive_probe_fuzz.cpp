// Package probing over arbitrary bytes: the directory walk and, when a
// [Content_Types].xml record turns up, the library read. Every answer is one
// of the labels or refusals, and the file form answers as the bytes do.

#include <string_view>

#include "detect/archive_probe.hpp"
#include "fuzz/fuzz_target.hpp"
#include "io/file.hpp"

namespace {

using zarno::detect::ArchiveProbeKind;
using zarno::detect::ArchiveProbeOutcome;

bool is_known_answer(const ArchiveProbeOutcome& outcome) {
    namespace d = zarno::detect;
    if (outcome.text.empty()) return true;
    if (outcome.kind == ArchiveProbeKind::Accepted)
        return outcome.text == "docx" || outcome.text == "pptx" || outcome.text == "xlsx" || outcome.text == "idml";
    return outcome.text == d::kZipEntryLimitMessage || outcome.text == d::kZipDirectoryLimitMessage ||
           outcome.text == d::kMacroEnabledMessage || outcome.text == d::kDuplicateContentTypesMessage ||
           outcome.text == d::kContentTypesSizeMessage;
}

}  // namespace

ZARNO_FUZZ_TARGET(archive_probe) {
    const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const ArchiveProbeOutcome in_memory = zarno::detect::probe_archive_bytes(data);
    FUZZ_CHECK(is_known_answer(in_memory));

    auto file = zarno::io::create_temporary_file();
    if (!file || !file->write_all(data) || !file->seek_to(0)) return;
    auto reader = zarno::detect::ArchiveFileReader::make(std::move(*file));
    if (!reader) return;
    const ArchiveProbeOutcome from_file = zarno::detect::probe_archive_file(std::move(*reader));
    FUZZ_CHECK(from_file == in_memory);
}
