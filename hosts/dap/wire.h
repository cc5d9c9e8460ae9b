// SPDX-License-Identifier: MIT
// The debug adapter protocol's framing: each message is "Content-Length: N" (and any other header
// lines), an empty line, then N bytes of JSON. The reader takes bytes as they come and hands out whole
// message bodies; a malformed header is reported and skipped, never trusted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qel::dap {

constexpr size_t MaxMessageBytes = 16u << 20; // far more than any request needs
constexpr size_t MaxHeaderBytes = 8192;

struct TWireMessage {
    std::string Body;  // the JSON text, when Error is empty
    std::string Error; // why the bytes before it were not a message
};

class TWireReader {
  public:
    void Feed(std::string_view bytes) { Buffer.append(bytes); }
    // The next whole message or framing error; nothing until more bytes are needed.
    std::optional<TWireMessage> Next();

  private:
    std::string Buffer;
    std::optional<size_t> Pending; // the body length of a header already read
};

// The message framed for the wire.
std::string Frame(std::string_view body);

} // namespace qel::dap
