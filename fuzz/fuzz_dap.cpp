// SPDX-License-Identifier: MIT
// The debug adapter's input: any bytes are split into messages or framing errors, any JSON is read or
// refused, every request is answered once with the request's seq, and what the adapter writes is JSON
// that reads back to itself. The adapter has launched a small program first, so requests reach a
// running session; the input cannot launch, so it names no files of its own.
#include "hosts/dap/adapter.h"
#include "hosts/dap/json.h"
#include "hosts/dap/line_map.h"
#include "hosts/dap/program.h"
#include "hosts/dap/wire.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

// A folder with the program: MVI A,2 / CALL 000A / DCR A / JNZ 0002 / RET, and at 000A a RET.
struct TProgram {
    std::string Dir = qel::dap::MakeWorkDir();
    std::string Path = Dir + "/prog.rkp";
    TProgram() {
        const unsigned char rkp[] = {0x00, 0x00, 0x00, 0x0A, 0x3E, 0x02, 0xCD, 0x0A, 0x00, 0x3D,
                                     0xC2, 0x02, 0x00, 0xC9, 0xC9, 0x00, 0x00, 0xE3, 0xAA};
        std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(rkp), sizeof rkp);
    }
    ~TProgram() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
};

void CheckWritten(const qel::dap::TJson& message, int& responses) {
    std::string text = qel::dap::WriteJson(message);
    qel::dap::TJson back;
    std::string error;
    if (!qel::dap::ParseJson(text, back, error) || qel::dap::WriteJson(back) != text) std::abort();
    if (qel::dap::TextOf(message, "type") != "response") return;
    if (++responses <= 2 && !qel::dap::FlagOf(message, "success")) std::abort(); // the launch works
    if (std::getenv("QEL_FUZZ_DAP_SHOW")) std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::dap;
    static TProgram program;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The whole input as JSON and as a line map.
    TJson value;
    std::string error;
    if (ParseJson(bytes, value, error)) {
        TJson again;
        if (!ParseJson(WriteJson(value), again, error) || WriteJson(again) != WriteJson(value)) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    TLineMap map;
    if (!ParseLineMap(bytes, "/", map, error) && error.empty()) std::abort();

    // The input as the adapter's wire, after a launch.
    int responses = 0; // the two below, then one for each request of the input
    TAdapter adapter([&](const TJson& m) { CheckWritten(m, responses); }, {});
    for (
        const char* request :
        {R"({"seq":1,"type":"request","command":"initialize","arguments":{}})",
         R"({"seq":2,"type":"request","command":"launch","arguments":{"program":"PROG","realTime":false}})"}) {
        std::string text = request;
        if (size_t at = text.find("PROG"); at != std::string::npos) text.replace(at, 4, program.Path);
        TJson m;
        if (!ParseJson(text, m, error)) std::abort();
        adapter.Handle(m);
    }
    TWireReader reader;
    reader.Feed(bytes);
    int requests = 2;
    while (std::optional<TWireMessage> m = reader.Next()) {
        TJson message;
        if (!m->Error.empty() || !ParseJson(m->Body, message, error)) continue;
        if (TextOf(message, "command") == "launch") continue;
        if (message.IsObject() && TextOf(message, "type") == "request") ++requests;
        adapter.Handle(message);
        for (int tick = 0; tick < 60 && adapter.Running(); ++tick) adapter.Tick();
        if (adapter.Done()) break;
    }
    if (responses != requests) std::abort();
    return 0;
}
