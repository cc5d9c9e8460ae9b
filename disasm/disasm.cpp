// SPDX-License-Identifier: MIT
#include "disasm/disasm.h"

#include <cstdio>

namespace qel::assembler {
namespace {

// Indexed by a three-bit register field of the opcode; 6 is M, the memory byte at HL.
constexpr const char* Reg[] = {"B", "C", "D", "E", "H", "L", "M", "A"};
constexpr const char* Pair[] = {"B", "D", "H", "SP"};
// PUSH and POP use pair number 3 for A with the flags, where the other pair instructions mean SP.
constexpr const char* PairPsw[] = {"B", "D", "H", "PSW"};
constexpr const char* Cond[] = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
constexpr const char* Alu[] = {"ADD", "ADC", "SUB", "SBB", "ANA", "XRA", "ORA", "CMP"};
constexpr const char* AluImm[] = {"ADI", "ACI", "SUI", "SBI", "ANI", "XRI", "ORI", "CPI"};
constexpr const char* Rotate[] = {"RLC", "RRC", "RAL", "RAR", "DAA", "CMA", "STC", "CMC"};
// Indexed by y. The last four take an address, so their text ends in a space: 0x3A has y = 7 and
// gives "LDA " before its operand.
constexpr const char* Indirect[] = {"STAX B", "LDAX B", "STAX D", "LDAX D", "SHLD ", "LHLD ", "STA ", "LDA "};

enum class TOperand { None, Byte, Word };

// The opcode split as x (bits 7-6), y (5-3), z (2-0); y splits into p (5-4) and q (3).
struct TShape {
    std::string Text; // the mnemonic and the operands before the immediate one
    TOperand Operand = TOperand::None;
};

// The mask 0xC7 keeps x and z and ignores y, so the first test matches 0x00, 0x08 and so on up to
// 0x38; NOP is then excluded.
bool IsUndefined(uint8_t op) {
    return ((op & 0xC7) == 0 && op != 0) || op == 0xCB || op == 0xD9 || op == 0xDD || op == 0xED ||
           op == 0xFD;
}

// Undefined opcodes must be filtered out beforehand, since the default branches would give them a
// real mnemonic: 0xD9 would come out as SPHL and 0xCB as EI. As an example of the split, 0x21 has
// x = 0, y = 4, z = 1, hence p = 2 and q = 0, which gives "LXI H," with a word operand.
TShape Shape(uint8_t op) {
    using enum TOperand;
    int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    std::string r = Reg[y];
    switch (x) {
    case 0:
        switch (z) {
        case 0: return {"NOP", None};
        case 1:
            return q ? TShape{std::string("DAD ") + Pair[p], None}
                     : TShape{std::string("LXI ") + Pair[p] + ",", Word};
        case 2: return {Indirect[y], y >= 4 ? Word : None};
        case 3: return {std::string(q ? "DCX " : "INX ") + Pair[p], None};
        case 4: return {"INR " + r, None};
        case 5: return {"DCR " + r, None};
        case 6: return {"MVI " + r + ",", Byte};
        default: return {Rotate[y], None};
        }
    // 0x76 sits where the pattern would otherwise produce MOV M,M.
    case 1: return op == 0x76 ? TShape{"HLT", None} : TShape{"MOV " + r + "," + Reg[z], None};
    case 2: return {std::string(Alu[y]) + " " + Reg[z], None};
    default:
        switch (z) {
        case 0: return {std::string("R") + Cond[y], None};
        case 1:
            if (q == 0) return {std::string("POP ") + PairPsw[p], None};
            return {p == 0 ? "RET" : p == 2 ? "PCHL" : "SPHL", None};
        case 2: return {std::string("J") + Cond[y] + " ", Word};
        case 3:
            switch (y) {
            case 0: return {"JMP ", Word};
            case 2: return {"OUT ", Byte};
            case 3: return {"IN ", Byte};
            case 4: return {"XTHL", None};
            case 5: return {"XCHG", None};
            case 6: return {"DI", None};
            default: return {"EI", None};
            }
        case 4: return {std::string("C") + Cond[y] + " ", Word};
        case 5: return q == 0 ? TShape{std::string("PUSH ") + PairPsw[p], None} : TShape{"CALL ", Word};
        case 6: return {std::string(AluImm[y]) + " ", Byte};
        default: return {"RST " + std::to_string(y), None};
        }
    }
}

// 0DH, 0F818H: a leading 0 keeps a number from reading as a name.
std::string Hex(unsigned value, int digits) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    // In ASCII the letters come after '9', so F818 gains a leading 0 and 76D0 does not.
    std::string s = buf[0] > '9' ? std::string("0") + buf : std::string(buf);
    return s + "H";
}

std::string DefineByte(uint8_t op) { return "DB " + Hex(op, 2); }

} // namespace

// The result has to agree with the operand kind Shape gives: 3 for Word, 2 for Byte, 1 for None.
// Disassemble checks the available bytes against this length and then indexes the operand by
// Shape's answer, so a new case belongs in both.
int InstructionLength(uint8_t op) {
    if (IsUndefined(op)) return 1;
    // Masking with 0xC7 covers the eight conditional jumps (0xC2) and calls (0xC4) whatever their
    // condition; masking with 0xCF covers the four LXI forms.
    bool word = (op & 0xC7) == 0xC2 || (op & 0xC7) == 0xC4 || op == 0xC3 || op == 0xCD ||
                (op & 0xCF) == 0x01 || op == 0x22 || op == 0x2A || op == 0x32 || op == 0x3A;
    bool byte = (op & 0xC7) == 0x06 || (op & 0xC7) == 0xC6 || op == 0xD3 || op == 0xDB;
    return word ? 3 : byte ? 2 : 1;
}

TDisassembled Disassemble(std::span<const uint8_t> bytes, const TAddressNames* names) {
    if (bytes.empty()) return {"", 0};
    uint8_t op = bytes[0];
    int length = InstructionLength(op);
    // Past this test the span holds the whole instruction, so reading bytes[1] and bytes[2] below
    // stays in range.
    if (IsUndefined(op) || bytes.size() < size_t(length)) return {DefineByte(op), 1};
    TShape shape = Shape(op);
    if (shape.Operand == TOperand::Byte) return {shape.Text + Hex(bytes[1], 2), length};
    if (shape.Operand == TOperand::Word) {
        // The operand is stored low byte first: D0 76 becomes 76D0.
        auto word = uint16_t(bytes[1] | bytes[2] << 8);
        if (names) {
            auto it = names->find(word);
            if (it != names->end()) return {shape.Text + it->second, length};
        }
        return {shape.Text + Hex(word, 4), length};
    }
    return {shape.Text, length};
}

TDisassembled Disassemble(uint16_t address, const TByteReader& read, const TAddressNames* names) {
    uint8_t bytes[3] = {read(address), 0, 0};
    int length = InstructionLength(bytes[0]);
    for (int i = 1; i < length; ++i) bytes[i] = read(uint16_t(address + i));
    // The span has exactly the length the opcode asks for, so the other overload never takes its
    // cut-short branch here.
    return Disassemble(std::span<const uint8_t>(bytes, size_t(length)), names);
}

} // namespace qel::assembler
