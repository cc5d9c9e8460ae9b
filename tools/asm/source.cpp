// SPDX-License-Identifier: MIT
// The source as the passes read it: its lines and, after each INCLUDE line, the lines of the file it
// names, found beside the including file or in an include folder.
#include "tools/asm/state.h"

#include "util/file_read.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace qel::assembler {

TUserFile ReadSource(const std::string& path, const TAssembleOptions& options, size_t maxBytes) {
    if (!options.ReadFile) {
        TFileData data = ReadFileBounded(path, maxBytes);
        if (!data.Ok()) return {std::nullopt, data.Reason, data.TooLarge};
        return {std::move(data.Data), {}, false};
    }
    TUserFile file{options.ReadFile(path), {}, false};
    if (file.Text && file.Text->size() > maxBytes) file = {std::nullopt, {}, true};
    return file;
}

std::string SourceTooLarge(size_t maxBytes) {
    std::string amount = maxBytes % (1u << 20) == 0 ? std::to_string(maxBytes >> 20) + " MB"
                                                    : std::to_string(maxBytes) + " bytes";
    return "the source with its INCLUDE files is too large (more than " + amount + ")";
}

// "cannot read ...", with the reason where there is one.
std::string CannotRead(const std::string& what, const TUserFile& file, size_t maxBytes) {
    if (file.TooLarge) return SourceTooLarge(maxBytes);
    return "cannot read " + what + (file.Error.empty() ? "" : ": " + file.Error);
}

namespace {

// What tells two names of one file apart from two files: the path with links and dots resolved.
std::string IncludeKey(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ignored);
    return (canonical.empty() ? std::filesystem::path(path).lexically_normal() : canonical).string();
}

// The file name of an `INCLUDE name` line (quoted or not), or nothing when the line is no INCLUDE.
// MAC's `MACLIB name` reads name.LIB.
std::optional<std::string> IncludeName(std::string_view raw) {
    std::string_view rest = Trim(raw);
    if (raw.size() > 9 && Upper(raw.substr(0, 9)) == "$INCLUDE(") { // ASM80's control line
        size_t close = raw.find(')', 9);
        return std::string(Trim(raw.substr(9, close == std::string_view::npos ? close : close - 9)));
    }
    size_t word = rest.find_first_of(" \t");
    std::string upper = Upper(rest.substr(0, word));
    if (upper != "INCLUDE" && upper != "MACLIB") return std::nullopt;
    rest = word == std::string_view::npos ? std::string_view{} : Trim(rest.substr(word));
    std::string name;
    if (!rest.empty() && (rest[0] == '\'' || rest[0] == '"')) {
        size_t close = rest.find(rest[0], 1);
        name = rest.substr(1, close == std::string_view::npos ? close : close - 1);
    } else {
        name = Trim(rest.substr(0, rest.find(';')));
    }
    if (upper == "MACLIB" && !name.empty() && std::filesystem::path(name).extension().empty()) name += ".LIB";
    return name;
}

// Where an INCLUDE file is looked for: beside the including file, then in each include folder. The first
// that can be read wins; when none can, the first is named in the error.
std::vector<std::filesystem::path> IncludeCandidates(const std::string& name, const std::string& including,
                                                     const TAssembleOptions& options) {
    std::filesystem::path path(name);
    if (path.is_absolute()) return {path};
    std::vector<std::filesystem::path> candidates = {std::filesystem::path(including).parent_path() / path};
    for (const std::string& dir : options.IncludeDirs)
        candidates.push_back(std::filesystem::path(dir) / path);
    return candidates;
}

std::filesystem::path FindInclude(const std::string& name, const std::string& including,
                                  const TAssembleOptions& options) {
    std::vector<std::filesystem::path> candidates = IncludeCandidates(name, including, options);
    for (const std::filesystem::path& c : candidates) {
        if (options.ReadFile) {
            if (options.ReadFile(c.string())) return c;
        } else {
            std::error_code ec;
            if (std::filesystem::exists(c, ec)) return c;
        }
    }
    return candidates.front();
}

} // namespace

void AddFile(TSource& source, std::string_view text, const std::string& fileName,
             const TAssembleOptions& options) {
    // A UTF-8 byte-order mark, which some editors put first, is no part of the text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    int file = int(source.Files.size());
    source.Files.push_back(fileName);
    source.Nesting.push_back(IncludeKey(fileName));
    source.Bytes += text.size();
    int number = 0;
    size_t pos = 0;
    while (pos < text.size() && !source.Full) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        pos = end + 1;
        source.Lines.push_back({file, ++number, std::string(raw), false, {}});
        TLine& line = source.Lines.back();
        if (source.Lines.size() > options.MaxSourceLines) {
            line.Error =
                "the source is too long (more than " + std::to_string(options.MaxSourceLines) + " lines)";
            source.Full = true;
            break;
        }

        std::optional<std::string> name = IncludeName(raw);
        if (!name) continue;
        line.Include = true;
        if (name->empty()) {
            line.Error = "INCLUDE needs a file name";
            continue;
        }
        if (source.Nesting.size() > size_t(MaxIncludeDepth)) {
            line.Error = "INCLUDE files nest too deep";
            continue;
        }
        std::filesystem::path path = FindInclude(*name, fileName, options);
        std::string key = IncludeKey(path.string());
        if (std::find(source.Nesting.begin(), source.Nesting.end(), key) != source.Nesting.end()) {
            line.Error = "'" + path.string() + "' includes itself (it is being included already)";
            continue;
        }
        TUserFile included = ReadSource(path.string(), options, options.MaxSourceBytes - source.Bytes);
        if (!included.Text) {
            line.Error = CannotRead("include file '" + path.string() + "'", included, options.MaxSourceBytes);
            continue;
        }
        AddFile(source, *included.Text, path.string(), options);
    }
    source.Nesting.pop_back();
}

} // namespace qel::assembler
