// SPDX-License-Identifier: MIT
#include "hosts/dap/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qel::dap {

// Looks up and builds the members of JSON values, parses text into them and writes them back out.
// ParseJson runs a TReader, whose cursor At only moves forward while Value, Members and Elements
// call one another; the first failure sets Error and the callers unwind with false. WriteJson goes
// the other way, appending to one string as WriteValue recurses. Find scans Fields in order, so
// the pointer it returns points into that vector and may dangle once a member is added.
const TJson* TJson::Find(std::string_view key) const {
    for (const auto& [name, value] : Fields)
        if (name == key) return &value;
    return nullptr;
}

// Turns the value into an object whatever it was before. A replaced member keeps its place in the
// order, a new one goes last.
TJson& TJson::Set(std::string key, TJson value) {
    Kind = TJsonKind::Object;
    for (auto& [name, old] : Fields)
        if (name == key) {
            old = std::move(value);
            return *this;
        }
    Fields.emplace_back(std::move(key), std::move(value));
    return *this;
}

TJson& TJson::Push(TJson value) {
    Kind = TJsonKind::Array;
    Items.push_back(std::move(value));
    return *this;
}

// Find gives null on a value without members, so a missing key and a member of another kind both
// end in the default: a number sent as "5" is not converted.
std::string TextOf(const TJson& object, std::string_view key, std::string_view otherwise) {
    const TJson* v = object.Find(key);
    return v && v->IsString() ? v->String : std::string(otherwise);
}

double NumberOf(const TJson& object, std::string_view key, double otherwise) {
    const TJson* v = object.Find(key);
    return v && v->IsNumber() ? v->Number : otherwise;
}

bool FlagOf(const TJson& object, std::string_view key, bool otherwise) {
    const TJson* v = object.Find(key);
    return v && v->Kind == TJsonKind::Bool ? v->Bool : otherwise;
}

namespace {

// A recursive-descent reader. Each method starts at At, leaves it just past what it consumed, and
// returns false after a failure, when the output may be half filled.
struct TReader {
    std::string_view Text;
    size_t At = 0;
    std::string Error;

    bool Fail(const char* why) {
        // Only the first reason is kept. At may already be past the offending character, since
        // several callers advance before they test it.
        if (Error.empty()) Error = std::string(why) + " at byte " + std::to_string(At);
        return false;
    }
    void Space() {
        while (At < Text.size() &&
               (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\n' || Text[At] == '\r'))
            ++At;
    }
    bool Word(std::string_view w) {
        if (Text.substr(At, w.size()) != w) return Fail("not a JSON value");
        At += w.size();
        return true;
    }
    // Writes one code point in one to four bytes: 0x1F600 takes the last branch and becomes F0 9F
    // 98 80. Escape has already refused surrogates.
    static void PutUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    bool Hex4(uint32_t& c) {
        // Checked once here, so the four reads below need no bounds test.
        if (At + 4 > Text.size()) return Fail("a short \\u escape");
        c = 0;
        for (int i = 0; i < 4; ++i) {
            char h = Text[At++];
            int d = h >= '0' && h <= '9'   ? h - '0'
                    : h >= 'a' && h <= 'f' ? h - 'a' + 10
                    : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                           : -1;
            if (d < 0) return Fail("a bad \\u escape");
            c = c * 16 + uint32_t(d);
        }
        return true;
    }
    bool Escape(std::string& out) {
        if (At >= Text.size()) return Fail("an unterminated string");
        char e = Text[At++];
        switch (e) {
        case '"': out += '"'; return true;
        case '\\': out += '\\'; return true;
        case '/': out += '/'; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return Fail("a bad escape");
        }
        uint32_t c = 0;
        if (!Hex4(c)) return false;
        if (c >= 0xD800 && c < 0xDC00 && Text.substr(At, 2) == "\\u") {
            At += 2;
            uint32_t low = 0;
            if (!Hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate");
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return Fail("a lone surrogate");
        }
        PutUtf8(out, c);
        return true;
    }
    // Expects At on the opening quote, which the callers have checked, and appends to out, so out
    // must come in empty.
    bool String(std::string& out) {
        ++At; // the opening quote
        while (At < Text.size()) {
            char ch = Text[At++];
            if (ch == '"') return true;
            // The cast matters where char is signed: bytes of 0x80 and up would be negative and be
            // taken for control characters, refusing UTF-8 text.
            if (uint8_t(ch) < 0x20) return Fail("a control character in a string");
            if (ch == '\\') {
                if (!Escape(out)) return false;
            } else {
                out += ch;
            }
        }
        return Fail("an unterminated string");
    }
    // Walks the JSON grammar first and only then converts, because strtod alone would also take
    // forms such as "0x10", "inf" or ".5".
    bool Number(double& out) {
        size_t start = At;
        if (At < Text.size() && Text[At] == '-') ++At;
        auto digits = [this] {
            size_t from = At;
            while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') ++At;
            return At - from;
        };
        size_t whole = digits();
        // At least one digit, and no leading zero unless it stands alone: "0" and "-0" pass, "007"
        // does not.
        if (whole == 0 || (whole > 1 && Text[At - whole] == '0')) return Fail("a bad number");
        if (At < Text.size() && Text[At] == '.') {
            ++At;
            if (digits() == 0) return Fail("a bad number");
        }
        if (At < Text.size() && (Text[At] == 'e' || Text[At] == 'E')) {
            ++At;
            if (At < Text.size() && (Text[At] == '+' || Text[At] == '-')) ++At;
            if (digits() == 0) return Fail("a bad number");
        }
        // The copy gives strtod the terminating zero that a string_view lacks. An overflow such as
        // 1e999 comes back infinite and is refused below.
        out = std::strtod(std::string(Text.substr(start, At - start)).c_str(), nullptr);
        if (!std::isfinite(out)) return Fail("a number out of range");
        return true;
    }
    // Chooses by the first character; whatever starts no other kind goes to Number, so a stray ']'
    // is reported as "a bad number". v must be a fresh Null, because the "null" case leaves it as
    // it is.
    bool Value(TJson& v, int depth) {
        // The outermost value has depth 0, so 65 arrays inside one another still pass and a 66th
        // fails. This test is what bounds the recursion.
        if (depth > MaxJsonDepth) return Fail("nesting too deep");
        Space();
        if (At >= Text.size()) return Fail("the text ends before a value");
        char c = Text[At];
        if (c == '{') return Members(v, depth);
        if (c == '[') return Elements(v, depth);
        if (c == '"') {
            v.Kind = TJsonKind::String;
            return String(v.String);
        }
        if (c == 't' || c == 'f') {
            v = TJson(c == 't');
            return Word(c == 't' ? "true" : "false");
        }
        if (c == 'n') return Word("null");
        v.Kind = TJsonKind::Number;
        return Number(v.Number);
    }
    bool Members(TJson& v, int depth) {
        v = TJson::Object();
        ++At;
        Space();
        if (At < Text.size() && Text[At] == '}') return ++At, true;
        // After a comma the loop asks for another name, so a trailing comma as in {"a":1,} is
        // refused.
        for (;;) {
            Space();
            if (At >= Text.size() || Text[At] != '"') return Fail("an object member without a name");
            std::string key;
            if (!String(key)) return false;
            Space();
            if (At >= Text.size() || Text[At] != ':') return Fail("a member without ':'");
            ++At;
            TJson member;
            if (!Value(member, depth + 1)) return false;
            v.Fields.emplace_back(std::move(key), std::move(member)); // duplicates: Find takes the first
            Space();
            if (At < Text.size() && Text[At] == ',') {
                ++At;
                continue;
            }
            if (At < Text.size() && Text[At] == '}') return ++At, true;
            return Fail("an object without '}'");
        }
    }
    bool Elements(TJson& v, int depth) {
        v = TJson::Array();
        ++At;
        Space();
        if (At < Text.size() && Text[At] == ']') return ++At, true;
        // After a comma Value must find an item, so [1,] fails there.
        for (;;) {
            TJson item;
            if (!Value(item, depth + 1)) return false;
            v.Items.push_back(std::move(item));
            Space();
            if (At < Text.size() && Text[At] == ',') {
                ++At;
                continue;
            }
            if (At < Text.size() && Text[At] == ']') return ++At, true;
            return Fail("an array without ']'");
        }
    }
};

// Escapes what JSON requires, and also 0x7F. Other bytes, UTF-8 sequences among them, pass through
// unchanged.
void WriteString(const std::string& s, std::string& out) {
    out += '"';
    for (char ch : s) {
        uint8_t c = uint8_t(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    out += '"';
}

// Looks only at the field that Kind selects; anything left in the others is ignored.
void WriteValue(const TJson& v, std::string& out) {
    switch (v.Kind) {
    case TJsonKind::Null: out += "null"; return;
    case TJsonKind::Bool: out += v.Bool ? "true" : "false"; return;
    case TJsonKind::Number: {
        char text[32];
        // Whole numbers below 2^53, where a double holds every integer exactly, are written
        // without exponent or fraction: 3 gives "3". The rest get 17 significant digits, enough to
        // read back the same double, so 0.1 gives "0.10000000000000001".
        if (v.Number == std::floor(v.Number) && std::fabs(v.Number) < 9.007199254740992e15)
            std::snprintf(text, sizeof text, "%.0f", v.Number);
        else
            std::snprintf(text, sizeof text, "%.17g", v.Number);
        out += text;
        return;
    }
    case TJsonKind::String: WriteString(v.String, out); return;
    case TJsonKind::Array:
        out += '[';
        for (size_t i = 0; i < v.Items.size(); ++i) {
            if (i) out += ',';
            WriteValue(v.Items[i], out);
        }
        out += ']';
        return;
    case TJsonKind::Object:
        out += '{';
        for (size_t i = 0; i < v.Fields.size(); ++i) {
            if (i) out += ',';
            WriteString(v.Fields[i].first, out);
            out += ':';
            WriteValue(v.Fields[i].second, out);
        }
        out += '}';
        return;
    }
}

} // namespace

bool ParseJson(std::string_view text, TJson& value, std::string& error) {
    TReader r{text, 0, {}};
    // Parsed into a local, so the caller's value stays untouched on failure.
    TJson v;
    if (!r.Value(v, 0)) {
        error = r.Error;
        return false;
    }
    r.Space();
    // Value stops after the first value; "1 2" is refused here, at byte 2.
    if (r.At != text.size()) {
        error = "text after the value at byte " + std::to_string(r.At);
        return false;
    }
    value = std::move(v);
    return true;
}

std::string WriteJson(const TJson& value) {
    std::string out;
    WriteValue(value, out);
    return out;
}

} // namespace qel::dap
