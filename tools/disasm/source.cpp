// SPDX-License-Identifier: MIT
#include "tools/disasm/source.h"

#include "disasm/disasm.h"

#include <cstdio>
#include <set>

namespace qel::assembler {
namespace {

// A number as qel-asm reads it: hex with H, a 0 before a leading letter.
std::string HexNumber(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    bool letter = buf[0] >= 'A' && buf[0] <= 'F';
    std::snprintf(buf, sizeof buf, letter ? "0%0*XH" : "%0*XH", digits, v);
    return buf;
}

enum class TUse : uint8_t { Data, Start, Body };

struct TAnalysis {
    std::vector<TUse> Use;      // per byte of the image
    std::set<uint16_t> Targets; // jump, call and RST targets met in the code
};

// Where control goes from an instruction: its targets, and whether it can go on to the next.
void Successors(uint8_t op, uint16_t word, std::vector<uint16_t>& targets, bool& falls) {
    falls = !(op == 0xC3 || op == 0xC9 || op == 0xE9); // JMP, RET, PCHL
    bool jumpOrCall = op == 0xC3 || op == 0xCD || (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4;
    if (jumpOrCall) targets.push_back(word);
    if ((op & 0xC7) == 0xC7) targets.push_back(uint16_t(op & 0x38)); // RST n
}

TAnalysis Analyse(const TImage& image, const std::vector<uint16_t>& entries) {
    TAnalysis a;
    size_t size = image.Bytes.size();
    a.Use.assign(size, TUse::Data);
    std::vector<uint16_t> work(entries.begin(), entries.end());
    while (!work.empty()) {
        uint32_t pc = work.back();
        work.pop_back();
        for (;;) {
            if (pc < image.Origin || pc - image.Origin >= size) break;
            size_t at = pc - image.Origin;
            if (a.Use[at] != TUse::Data) break; // met already, or inside an instruction
            int length = InstructionLength(image.Bytes[at]);
            if (at + size_t(length) > size) break;
            bool free = true;
            for (int i = 1; i < length; ++i) free = free && a.Use[at + size_t(i)] == TUse::Data;
            if (!free) break;
            TDisassembled d = Disassemble(std::span(image.Bytes).subspan(at, size_t(length)));
            if (d.Text.starts_with("DB")) break; // an undefined opcode: no code here
            a.Use[at] = TUse::Start;
            for (int i = 1; i < length; ++i) a.Use[at + size_t(i)] = TUse::Body;
            uint8_t op = image.Bytes[at];
            uint16_t word = length == 3 ? uint16_t(image.Bytes[at + 1] | image.Bytes[at + 2] << 8) : 0;
            std::vector<uint16_t> targets;
            bool falls = true;
            Successors(op, word, targets, falls);
            for (uint16_t t : targets) {
                a.Targets.insert(t);
                work.push_back(t);
            }
            if (!falls) break;
            pc += uint32_t(length);
        }
    }
    return a;
}

// The label lines and the operand names: a name where the symbol file has one, L1234 for a target
// without; defined as labels where an item of the output starts, by EQU elsewhere.
struct TNaming {
    TAddressNames Labels;  // in the image, at the start of an item
    TAddressNames Equated; // used by the code, defined by EQU
};

bool StartsItem(const TImage& image, const TAnalysis& a, uint32_t address) {
    return address >= image.Origin && address - image.Origin < a.Use.size() &&
           a.Use[address - image.Origin] != TUse::Body;
}

TNaming Name(const TImage& image, const TAnalysis& a, const TAddressNames& names) {
    TNaming n;
    std::set<std::string> taken;
    for (const auto& [address, name] : names) taken.insert(name);
    for (const auto& [address, name] : names)
        if (StartsItem(image, a, address)) n.Labels.emplace(address, name);
    for (uint16_t t : a.Targets) {
        if (!StartsItem(image, a, t) || n.Labels.count(t)) continue;
        char buf[8];
        std::snprintf(buf, sizeof buf, "L%04X", unsigned(t));
        std::string made = buf;
        while (taken.count(made)) made += "_";
        taken.insert(made);
        n.Labels.emplace(t, made);
    }
    // Names outside the image that the code's operands use.
    for (size_t at = 0; at < a.Use.size(); ++at) {
        if (a.Use[at] != TUse::Start || InstructionLength(image.Bytes[at]) != 3 || at + 2 >= a.Use.size())
            continue;
        auto word = uint16_t(image.Bytes[at + 1] | image.Bytes[at + 2] << 8);
        auto it = names.find(word);
        if (it != names.end() && !n.Labels.count(word)) n.Equated.emplace(word, it->second);
    }
    return n;
}

void Line(std::string& out, const std::string& label, const std::string& text) {
    std::string l = label.empty() ? "" : label + ":";
    out += l;
    out += l.size() < 8 ? std::string(8 - l.size(), ' ') : std::string(" ");
    out += text + "\n";
}

} // namespace

std::optional<TImage> ImageFromRkp(std::span<const uint8_t> file, std::string& error) {
    if (file.size() < 4) {
        error = "too short for an RKP file (" + std::to_string(file.size()) + " bytes)";
        return std::nullopt;
    }
    unsigned first = unsigned(file[0] << 8 | file[1]), last = unsigned(file[2] << 8 | file[3]);
    if (last < first) {
        error = "its last address " + HexNumber(last, 4) + " lies before its first " + HexNumber(first, 4);
        return std::nullopt;
    }
    size_t length = last - first + 1;
    if (file.size() < 4 + length) {
        error = "it holds " + std::to_string(file.size() - 4) + " of the " + std::to_string(length) +
                " bytes its addresses give";
        return std::nullopt;
    }
    return TImage{uint16_t(first), std::vector<uint8_t>(file.begin() + 4, file.begin() + 4 + long(length))};
}

std::string DisassembleToSource(const TImage& image, const TDisasmOptions& options) {
    std::vector<uint16_t> entries = {image.Origin};
    entries.insert(entries.end(), options.Entries.begin(), options.Entries.end());
    TAnalysis a = Analyse(image, entries);
    TNaming naming = Name(image, a, options.Names);
    TAddressNames operands = naming.Labels;
    operands.insert(naming.Equated.begin(), naming.Equated.end());

    std::string out = "; " + options.Title + ": disassembled by qel-disasm; qel-asm gives back its bytes\n";
    for (const auto& [address, name] : naming.Equated) Line(out, "", name + " EQU " + HexNumber(address, 4));
    Line(out, "", "ORG " + HexNumber(image.Origin, 4));
    size_t size = image.Bytes.size();
    for (size_t at = 0; at < size;) {
        auto address = uint16_t(image.Origin + at);
        auto label = naming.Labels.find(address);
        std::string name = label == naming.Labels.end() ? "" : label->second;
        if (a.Use[at] == TUse::Start) {
            int length = InstructionLength(image.Bytes[at]);
            Line(out, name, Disassemble(std::span(image.Bytes).subspan(at, size_t(length)), &operands).Text);
            at += size_t(length);
            continue;
        }
        // Data: up to 8 bytes a line, up to the next label or code.
        std::string text = "DB ";
        size_t from = at;
        do {
            if (at != from) text += ',';
            text += HexNumber(image.Bytes[at], 2);
            ++at;
        } while (at < size && at - from < 8 && a.Use[at] == TUse::Data &&
                 !naming.Labels.count(uint16_t(image.Origin + at)));
        Line(out, name, text);
    }
    Line(out, "", "END");
    return out;
}

} // namespace qel::assembler
