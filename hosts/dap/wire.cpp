// SPDX-License-Identifier: MIT
#include "hosts/dap/wire.h"

#include <cctype>

namespace qel::dap {

namespace {

// The value of a Content-Length header line (name in any case); nothing when the line is another header.
std::optional<std::string_view> ContentLength(std::string_view line) {
    // Must stay in lower case, as only the incoming line is lowered. The colon is part of the
    // name, so a blank before it makes the line another header.
    constexpr std::string_view name = "content-length:";
    if (line.size() < name.size()) return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(uint8_t(line[i])) != name[i]) return std::nullopt;
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    return value;
}

// The body length a header gives; false and why when it gives none or a bad one.
bool BodyLength(std::string_view header, size_t& length, std::string& error) {
    std::optional<size_t> found;
    while (!header.empty()) {
        size_t end = header.find("\r\n");
        std::string_view line = header.substr(0, end);
        // The last line has no CRLF, because Next cuts the header off before its blank line.
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
        std::optional<std::string_view> value = ContentLength(line);
        if (!value) continue;
        // Nine digits reach 999999999 at most, so the sum below cannot overflow; the real limit is
        // checked after the loop.
        if (value->empty() || value->size() > 9) {
            error = "a bad Content-Length";
            return false;
        }
        size_t n = 0;
        for (char c : *value) {
            if (c < '0' || c > '9') {
                error = "a bad Content-Length";
                return false;
            }
            n = n * 10 + size_t(c - '0');
        }
        // When the header is repeated, the last value counts, but each must be well formed.
        found = n;
    }
    if (!found) {
        error = "a header without Content-Length";
        return false;
    }
    if (*found > MaxMessageBytes) {
        error =
            "a message of " + std::to_string(*found) + " bytes, more than " + std::to_string(MaxMessageBytes);
        return false;
    }
    length = *found;
    return true;
}

} // namespace

std::optional<TWireMessage> TWireReader::Next() {
    // Pending keeps the body's length between calls, since its header has already left the buffer.
    if (!Pending) {
        size_t end = Buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (Buffer.size() <= MaxHeaderBytes) return std::nullopt;
            // With no blank line found, nothing marks where a next message begins, so all buffered
            // bytes go.
            Buffer.clear();
            return TWireMessage{{}, "a header longer than " + std::to_string(MaxHeaderBytes) + " bytes"};
        }
        std::string header = Buffer.substr(0, end);
        Buffer.erase(0, end + 4);
        size_t length = 0;
        std::string error;
        // The bad header is already erased, so the next call goes on with the bytes after it.
        if (!BodyLength(header, length, error)) return TWireMessage{{}, error};
        Pending = length;
    }
    // A length of 0 passes at once and gives an empty body.
    if (Buffer.size() < *Pending) return std::nullopt;
    TWireMessage message{Buffer.substr(0, *Pending), {}};
    Buffer.erase(0, *Pending);
    Pending.reset();
    return message;
}

std::string Frame(std::string_view body) {
    // The length counts bytes, not characters, as the reader does.
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

} // namespace qel::dap
