// SPDX-License-Identifier: MIT
#include "hosts/libretro/content.h"

#include "machine/tape.h"
#include "shell/messages.h"
#include "shell/session.h"
#include "util/file_read.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qel {

namespace {

// Turns what a frontend hands over, as bytes or as a path, into tapes held whole in memory, and
// picks file names for the blocks saved back. ReadContent passes a single file to ReadTape, or
// splits a playlist into paths and reads each through ReadTape, so both routes apply the same size
// limit and CheckRkp. FindChecksumMismatch is a separate step that refuses nothing itself and
// leaves the decision to its caller.
std::string NotLoaded(const std::string& name, const std::string& why, TLanguage language) {
    return NoteText(TNote{TNoteKind::GameNotLoaded, 0, 0, name, why}, language);
}

bool IsPlaylist(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // The cast matters: std::tolower is undefined for a negative char, which a non-ASCII extension
    // can hold.
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".m3u";
}

// The names a playlist lists, relative ones taken from its folder.
std::vector<std::string> PlaylistEntries(std::string_view text, const std::string& path) {
    std::vector<std::string> entries;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    size_t start = 0;
    // With <=, text ending in a newline yields one last empty line, which is skipped below. A last
    // line without a newline sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // A UTF-8 byte order mark would otherwise become part of the first name, or hide a leading
        // #.
        if (line.size() >= 3 && std::memcmp(line.data(), "\xEF\xBB\xBF", 3) == 0) line.remove_prefix(3);
        if (line.empty() || line.front() == '#') continue;
        std::filesystem::path entry{std::string(line)};
        // For /games/list.m3u the entry a.rkp becomes /games/a.rkp; a playlist path without a
        // folder leaves its entries as listed.
        entries.push_back(entry.is_absolute() || folder.empty() ? entry.string() : (folder / entry).string());
    }
    return entries;
}

} // namespace

std::string BaseName(const std::string& path) {
#ifdef _WIN32
    size_t slash = path.find_last_of("/\\");
#else
    size_t slash = path.find_last_of('/');
#endif
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadTape(const std::string& path, const void* data, size_t size, TLanguage language, TContentTape& tape,
              std::string& error) {
    tape.Path = path;
    // Set before anything can fail, because each error message below names the tape; bytes may
    // come without a path.
    tape.Name = path.empty() ? "game" : BaseName(path);
    if (data) {
        if (size > MaxTapeFileSize) {
            error = CoreText(TCoreText::TooLarge, language, tape.Name);
            return false;
        }
        auto* bytes = static_cast<const uint8_t*>(data);
        tape.Rkp.assign(bytes, bytes + size);
    } else {
        TFileData file = ReadFileBounded(path, MaxTapeFileSize);
        if (file.TooLarge) {
            error = CoreText(TCoreText::TooLarge, language, tape.Name);
            return false;
        }
        if (!file.Ok()) {
            error = NotLoaded(tape.Name, file.Reason, language);
            return false;
        }
        tape.Rkp.assign(file.Bytes().begin(), file.Bytes().end());
    }
    std::string why;
    if (!CheckRkp(tape.Rkp, why)) {
        error = NotLoaded(tape.Name, why, language);
        return false;
    }
    return true;
}

bool ReadContent(const std::string& path, const void* data, size_t size, TLanguage language,
                 std::vector<TContentTape>& tapes, std::string& error) {
    tapes.clear();
    if (!IsPlaylist(path)) {
        TContentTape tape;
        if (!ReadTape(path, data, size, language, tape, error)) return false;
        tapes.push_back(std::move(tape));
        return true;
    }
    // A playlist is short text: anything the size of a tape's block or more is not one.
    std::string text;
    std::string name = BaseName(path);
    if (data) {
        if (size > MaxTapeFileSize) {
            error = CoreText(TCoreText::TooLarge, language, name);
            return false;
        }
        text.assign(static_cast<const char*>(data), size);
    } else {
        TFileData file = ReadFileBounded(path, MaxTapeFileSize);
        if (file.TooLarge) {
            error = CoreText(TCoreText::TooLarge, language, name);
            return false;
        }
        if (!file.Ok()) {
            error = NotLoaded(name, file.Reason, language);
            return false;
        }
        text = std::move(file.Data);
    }
    std::vector<std::string> entries = PlaylistEntries(text, path);
    // A list that is too long is refused whole, with the same message as an empty one, before any
    // tape is read.
    if (entries.empty() || entries.size() > MaxPlaylistTapes) {
        error = CoreText(TCoreText::NoTapesListed, language, name);
        return false;
    }
    for (const std::string& entry : entries) {
        TContentTape tape;
        // The frontend's bytes held only the playlist, so null makes ReadTape open the entry's own
        // file. One bad tape fails the whole list and leaves no tapes behind.
        if (!ReadTape(entry, nullptr, 0, language, tape, error)) {
            tapes.clear();
            return false;
        }
        tapes.push_back(std::move(tape));
    }
    return true;
}

// Worked through for FF 02 03: the first byte gives low FF, high FF; the second gives low 01 with
// a carry, so high is FF + 02 + 1 = 02 in eight bits; the last changes only low, to 04. The result
// is 0204, and an empty block gives 0.
uint16_t BlockChecksum(std::span<const uint8_t> block) {
    uint8_t high = 0, low = 0;
    for (size_t i = 0; i < block.size(); ++i) {
        unsigned sum = unsigned(low) + block[i];
        low = uint8_t(sum);
        if (i + 1 < block.size()) high = uint8_t(high + block[i] + (sum >> 8));
    }
    return uint16_t(high << 8 | low);
}

// Addresses are high byte first and the range includes its last byte: 1000 to 1002 is 3 bytes, so
// the file needs 4 + 3 + 4 = 11, with the checksum at offsets 9 and 10. An empty result means
// either a match or too few bytes to compare.
std::optional<TChecksumMismatch> FindChecksumMismatch(std::span<const uint8_t> rkp) {
    if (rkp.size() < 8) return std::nullopt;
    unsigned first = unsigned(rkp[0]) << 8 | rkp[1], last = unsigned(rkp[2]) << 8 | rkp[3];
    size_t length = last >= first ? size_t(last - first) + 1 : 0;
    if (rkp.size() < 4 + length + 4) return std::nullopt;
    uint16_t computed = BlockChecksum(rkp.subspan(4, length));
    uint16_t recorded = uint16_t(rkp[4 + length + 2] << 8 | rkp[4 + length + 3]);
    if (computed == recorded) return std::nullopt;
    return TChecksumMismatch{computed, recorded};
}

std::string TapeSaveName(const std::string& folder, uint16_t first, uint16_t last,
                         std::span<const uint8_t> rkp, bool& same) {
    same = false;
    for (unsigned n = 1; n < 1000; ++n) {
        char name[48];
        if (n == 1)
            std::snprintf(name, sizeof name, "qel-%04X-%04X.rkp", first, last);
        else
            std::snprintf(name, sizeof name, "qel-%04X-%04X-%u.rkp", first, last, n);
        std::string path = folder + "/" + name;
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // a taken name.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return path;
        TFileData file = ReadFileBounded(path, MaxTapeFileSize);
        // The sizes must be compared first, as std::equal would read past the end of a shorter
        // file. A file that cannot be read counts as different, and the next number is tried.
        if (file.Ok() && file.Bytes().size() == rkp.size() &&
            std::equal(rkp.begin(), rkp.end(), file.Bytes().begin())) {
            same = true;
            return path;
        }
    }
    return {}; // every name taken
}

} // namespace qel
