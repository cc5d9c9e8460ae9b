// SPDX-License-Identifier: MIT
#include "hosts/dap/adapter.h"

#include "hosts/dap/program.h"
#include "machine/bus.h"
#include "machine/debug.h"
#include "shell/debug_text.h"
#include "shell/session.h"
#include "util/command_line.h"
#include "util/file_read.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qel::dap {

namespace {

// These numbers tie three requests together: Scopes hands them out, and Variables and SetVariable
// read them back. They start at 1 because a variablesReference of 0 means in the protocol that a
// value has no children, as in Variable below.
constexpr int RegistersRef = 1, FlagsRef = 2, ScreenRef = 3;
// OnBreak counts a live step down from this number, so the limit is 1000 instructions in all;
// ForwardInPast and StepBack use it as the bound of their loops.
constexpr int StepsPerLine = 1000; // a line that keeps the processor longer ends the step anyway
constexpr int ThreadId = 1;

// The digits are a minimum width: Hex(0x1F, 4) gives "0x001F", while a value that needs more
// digits is written in full. ParseMemoryReference and SetDataBreakpoints later read such texts
// back, so the 0x prefix matters beyond display.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Upper(std::string text) {
    // The cast is needed because toupper is undefined for a negative char, which a byte above 0x7F
    // may be.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    // Strips blanks and tabs but not line ends. A text of nothing but blanks has to be caught
    // first, since there is then no last character to measure to.
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// 0xC9 is RET, and the mask picks the eight conditional returns, whose middle three bits hold the
// condition: 0xC8 (RZ) and 0xD8 (RC) both give 0xC0 when masked with 0xC7.
bool IsReturn(uint8_t op) { return op == 0xC9 || (op & 0xC7) == 0xC0; }

// "N": stop at the Nth hit; the hits before are counted only.
bool HitCount(const TJson& point, uint64_t& ignore) {
    std::string text = Trim(TextOf(point, "hitCondition"));
    // Set before the checks, so that after a refusal the count is 0 and callers that go on
    // regardless get a breakpoint that stops at its first hit.
    ignore = 0;
    if (text.empty()) return true;
    double n = 0;
    // The range is tested before the casts, because turning a double outside the range of uint64_t
    // into one is undefined. The last comparison refuses fractions: 2.5 becomes 2 and differs. An
    // accepted "3" leaves an ignore count of 2.
    if (!ParseDecimal(text, n) || n < 1 || n > 1e12 || n != double(uint64_t(n))) return false;
    ignore = uint64_t(n) - 1;
    return true;
}

TJson Variable(const std::string& name, const std::string& value, bool address = false) {
    TJson v = TJson::Object();
    // The name doubles as evaluateName, so an editor that sends it to Evaluate for a register gets
    // the same register back. The memory reference is the value's own text, which
    // ParseMemoryReference can read.
    v.Set("name", name).Set("value", value).Set("variablesReference", 0).Set("evaluateName", name);
    if (address) v.Set("memoryReference", value);
    return v;
}

} // namespace

// Handle looks a command up here by its exact name. A handler fills the body and returns true, or
// sets the error and returns false. The requests behind a capability that Initialize announces
// must be listed, or they are answered as unknown.
const std::vector<std::pair<std::string, TAdapter::THandler>> TAdapter::Handlers = {
    {"initialize", &TAdapter::Initialize},
    {"launch", &TAdapter::Launch},
    {"configurationDone", &TAdapter::ConfigurationDone},
    {"threads", &TAdapter::Threads},
    {"stackTrace", &TAdapter::StackTrace},
    {"scopes", &TAdapter::Scopes},
    {"variables", &TAdapter::Variables},
    {"evaluate", &TAdapter::Evaluate},
    {"readMemory", &TAdapter::ReadMemory},
    {"writeMemory", &TAdapter::WriteMemory},
    {"setVariable", &TAdapter::SetVariable},
    {"disassemble", &TAdapter::Disassemble},
    {"setBreakpoints", &TAdapter::SetBreakpoints},
    {"setFunctionBreakpoints", &TAdapter::SetFunctionBreakpoints},
    {"setInstructionBreakpoints", &TAdapter::SetInstructionBreakpoints},
    {"dataBreakpointInfo", &TAdapter::DataBreakpointInfo},
    {"setDataBreakpoints", &TAdapter::SetDataBreakpoints},
    {"setExceptionBreakpoints", &TAdapter::SetExceptionBreakpoints},
    {"continue", &TAdapter::Continue},
    {"next", &TAdapter::Next},
    {"stepIn", &TAdapter::StepIn},
    {"stepOut", &TAdapter::StepOut},
    {"stepBack", &TAdapter::StepBack},
    {"reverseContinue", &TAdapter::ReverseContinue},
    {"pause", &TAdapter::Pause},
    {"breakpointLocations", &TAdapter::BreakpointLocations},
    {"gotoTargets", &TAdapter::GotoTargets},
    {"goto", &TAdapter::Goto},
    {"disconnect", &TAdapter::Disconnect},
    {"terminate", &TAdapter::Disconnect},
};

TAdapter::TAdapter(TSend send, std::string programDir)
    : Send(std::move(send)), ProgramDir(std::move(programDir)) {}

// Launch has normally removed the folder already and this does nothing; it matters when a launch
// was left by an exception.
TAdapter::~TAdapter() { RemoveWorkDir(); }

// Runs one request from the editor: the handler is called, its response is sent, and then the
// events it queued in After follow. The protocol's order depends on this, for instance "stopped"
// must come after the answer to the step that caused it.
void TAdapter::Handle(const TJson& message) {
    if (!message.IsObject() || TextOf(message, "type") != "request") {
        Refuse("not a request");
        return;
    }
    std::string command = TextOf(message, "command");
    TJson response = TJson::Object();
    response.Set("seq", Seq++).Set("type", "response").Set("request_seq", NumberOf(message, "seq"));
    response.Set("command", command);
    const TJson* found = message.Find("arguments");
    // Missing or malformed arguments become an empty object, so handlers can look fields up and
    // fall back on defaults without testing for null.
    TJson args = found && found->IsObject() ? *found : TJson::Object();
    TJson body = TJson::Object();
    std::string error;
    auto handler =
        std::find_if(Handlers.begin(), Handlers.end(), [&](const auto& h) { return h.first == command; });
    bool ok = false, known = handler != Handlers.end();
    if (!known)
        error = "unknown request \"" + command + "\"";
    else
        ok = (this->*(handler->second))(args, body, error);
    response.Set("success", ok);
    // Whatever a failed handler had already put into the body is dropped; the editor gets the
    // error text twice, as the short message and as the structured error.
    if (ok) {
        response.Set("body", std::move(body));
    } else {
        response.Set("message", error);
        TJson detail = TJson::Object();
        detail.Set("id", 1)
            .Set("format", error)
            .Set("showUser", known); // a request of a newer protocol: not the user's concern
        response.Set("body", TJson::Object().Set("error", std::move(detail)));
        // The queue is emptied at the end of each request and each tick, so what it holds here was
        // queued by this failed request. Sending it would report something that did not happen.
        After.clear();
    }
    Send(response);
    // The queue is swapped out before it is walked, so an event queued during a send would go into
    // a fresh list and not disturb this loop.
    std::vector<TJson> after;
    after.swap(After);
    for (TJson& e : after) {
        // Queued events carry a placeholder 0 until now; numbering them at the moment of sending
        // makes their numbers follow the response's.
        e.Set("seq", Seq++);
        Send(e);
    }
}

void TAdapter::Refuse(const std::string& why) {
    // Something that is not a request gets no response; the complaint goes to the editor's output
    // instead.
    Output("qel-dap: ignored a message: " + why + "\n", "stderr");
}

void TAdapter::Event(const std::string& name, TJson body) {
    TJson e = TJson::Object();
    // Sends at once, ahead of the response when called from within a handler. Events that must
    // wait for the response go through After instead, as in Stopped.
    e.Set("seq", Seq++).Set("type", "event").Set("event", name).Set("body", std::move(body));
    Send(e);
}

void TAdapter::Output(const std::string& text, const std::string& category) {
    Event("output", TJson::Object().Set("category", category).Set("output", text));
}

// Queues the event for Handle or Tick to send. A pointId of 0 stands for no breakpoint and leaves
// the list of hit breakpoints out. The caller must have set RunningNow to false if the machine was
// running.
void TAdapter::Stopped(const std::string& reason, const std::string& description, int pointId) {
    TJson body = TJson::Object();
    body.Set("reason", reason).Set("threadId", ThreadId).Set("allThreadsStopped", true);
    if (!description.empty()) body.Set("description", description);
    if (pointId) body.Set("hitBreakpointIds", TJson::Array().Push(pointId));
    TJson e = TJson::Object();
    e.Set("seq", 0).Set("type", "event").Set("event", "stopped").Set("body", std::move(body));
    After.push_back(std::move(e)); // after the response of the request that stopped it, if any
}

bool TAdapter::Launched(std::string& error) const {
    // S is assigned at the end of a successful StartSession, so a null pointer also covers a
    // launch that failed. The error is written just in that case.
    if (!S) error = "no program is launched";
    return bool(S);
}

// Finds the editor's breakpoint behind one of the debugger's. One point may own several debugger
// ids: a line with bytes in two places has two, and so has a readWrite watch. The pointer leads
// into Points and does not survive a change of that list.
const TPoint* TAdapter::PointOf(int debuggerId) const {
    for (const TPoint& p : Points)
        if (std::find(p.Ids.begin(), p.Ids.end(), debuggerId) != p.Ids.end()) return &p;
    return nullptr;
}

// The editor sends its breakpoints as whole sets, so the old set goes before the new one is
// placed. Lines are replaced per source file, the other kinds together. The source must be in
// NormalPath form, as SetBreakpoints stores it. Callers follow up with DebuggerChanged.
void TAdapter::RemovePoints(TPointKind kind, const std::string& source) {
    TDebugger& d = S->Debugger();
    std::erase_if(Points, [&](const TPoint& p) {
        if (p.Kind != kind || (kind == TPointKind::Line && p.Source != source)) return false;
        // The predicate also takes the points out of the debugger; this works because erase_if on
        // a vector asks once for each element.
        for (int id : p.Ids) RemoveBreakpoint(d, id);
        return true;
    });
}

// A second machine for searching the history, so that the live one stays where it is. It is made
// on first use and kept; the ROM and font images are copied from the session's machine at each
// call. Needs a launched session.
TMachine& TAdapter::ScratchMachine() {
    if (!Scratch) Scratch = std::make_unique<TMachine>();
    Scratch->RomImage = S->Machine().RomImage;
    Scratch->FontImage = S->Machine().FontImage;
    return *Scratch;
}

std::string TAdapter::NameAt(uint16_t address) const {
    const TSymbolNames& names = S->Symbols().Names;
    // upper_bound gives the first label above the address, so the one before it is the nearest at
    // or below. With START at 0x0100, address 0x0105 is named "START+5", while 0x0600 is 0x500
    // bytes away and stays "PC 0x0600".
    auto it = names.upper_bound(address);
    if (it == names.begin()) return "PC " + Hex(address, 4);
    --it;
    if (address - it->first > 0x400) return "PC " + Hex(address, 4); // too far to be that label's code
    return address == it->first ? it->second : it->second + "+" + std::to_string(address - it->first);
}

// Without a range for the address the result is no object and the line is 0; callers test IsObject
// before they attach it. Otherwise the line is already converted to the editor's numbering.
TJson TAdapter::SourceOf(uint16_t address, int& line) const {
    const TLineRange* r = RangeAt(Map, address);
    line = 0;
    if (!r) return {};
    line = EditorLine(r->Line);
    const std::string& path = Map.Files[size_t(r->File)];
    return TJson::Object().Set("name", std::filesystem::path(path).filename().string()).Set("path", path);
}

// Requests.

bool TAdapter::Initialize(const TJson& args, TJson& body, std::string&) {
    // Kept for the whole connection: EditorLine and MapLine convert between the editor's numbering
    // and that of the line map. Editors that say nothing count from 1.
    LinesFrom1 = FlagOf(args, "linesStartAt1", true);
    // Each name promises behaviour the handlers must keep; the editor decides from this list which
    // requests and breakpoint fields it sends.
    for (const char* yes :
         {"supportsConfigurationDoneRequest", "supportsStepBack", "supportsDataBreakpoints",
          "supportsReadMemoryRequest", "supportsFunctionBreakpoints", "supportsInstructionBreakpoints",
          "supportsHitConditionalBreakpoints", "supportsDisassembleRequest", "supportsSteppingGranularity",
          "supportsEvaluateForHovers", "supportsTerminateRequest", "supportsDataBreakpointBytes",
          "supportsSetVariable", "supportsWriteMemoryRequest", "supportsConditionalBreakpoints",
          "supportsLogPoints", "supportsBreakpointLocationsRequest", "supportsGotoTargetsRequest"})
        body.Set(yes, true);
    return true;
}

// The program's bytes and the paths of its symbols and line map: assembled into the work folder, or
// the RKP as it is.
bool TAdapter::ReadProgram(const TJson& args, TProgramFiles& files, std::string& error) {
    std::string program = TextOf(args, "program");
    if (program.empty()) {
        error = "launch: \"program\" names no file (an assembly source or an RKP file)";
        return false;
    }
    if (IsAssemblySource(program)) {
        // Stored in the member and not in a local, so that Launch can remove the folder whichever
        // way this method ends.
        WorkDir = MakeWorkDir();
        if (WorkDir.empty()) {
            error = "cannot make a folder for the assembled program";
            return false;
        }
        std::string assembler = FindAssembler(TextOf(args, "assembler"), ProgramDir);
        if (!AssembleSource(assembler, program, WorkDir, files, error)) return false;
    } else {
        // The limit of 1 MiB keeps a wrongly chosen large file from being read into memory whole.
        TFileData file = ReadFileBounded(program, 1u << 20);
        if (!file.Ok()) {
            error = file.Error;
            return false;
        }
        files.Rkp.assign(file.Data.begin(), file.Data.end());
        files.Name = std::filesystem::path(program).filename().string();
        files.Symbols = program; // GAME.sym beside GAME.rkp
    }
    // A symbol file named in the launch arguments takes the place of the one derived from the
    // program, and has to exist.
    if (std::string given = TextOf(args, "symbols"); !given.empty()) {
        // With an error code is_regular_file reports a failure as false instead of throwing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(given, ec)) {
            error = given + ": no such symbol file";
            return false;
        }
        files.Symbols = given;
    }
    // Applies to both kinds of program: it replaces the map the assembler wrote, or gives an RKP
    // file one. A map that cannot be read is refused later, in StartSession.
    if (std::string given = TextOf(args, "map"); !given.empty()) files.Map = given;
    return true;
}

// The session, with the program loaded and started by the monitor once the machine runs.
bool TAdapter::StartSession(const TJson& args, const TProgramFiles& files, std::string& error) {
    // The map and the session are built in locals and moved into the members once everything has
    // succeeded. A launch that fails therefore leaves S null, and the editor may launch again.
    TLineMap map;
    if (!files.Map.empty() && !LoadLineMap(files.Map, map, error)) return false;
    TSessionOptions options;
    options.Sound = false;
    options.AskForTapes = false; // a tape read with nothing queued reads nothing, as with no file chosen
    auto session = std::make_unique<TSession>(options, 0);
    // A symbol file given by name is read as the one beside a game of its name.
    if (!files.Symbols.empty() && !LoadSymbolsBeside(files.Symbols, session->Symbols(), error)) return false;
    if (!session->StartGame(files.Rkp, files.Name, error)) {
        error = TextOf(args, "program") + ": " + error;
        return false;
    }
    // The raw pointer stays valid although the unique_ptr is moved below: moving it hands over
    // ownership but leaves the session where it is, and the session owns this callback.
    session->TapeSaveRequested = [s = session.get()](const TTapeSave&) {
        s->FinishTapeSave(false); // no file to save into
        return std::string();
    };
    S = std::move(session);
    Map = std::move(map);
    Paced = FlagOf(args, "realTime", true);
    // The speed is left alone unless the arguments ask for something other than 1.
    if (double speed = NumberOf(args, "speed", 1); speed != 1) S->SetSpeed(speed, Now());
    NoDebug = FlagOf(args, "noDebug"); // an editor's "run without debugging"
    if (FlagOf(args, "stopOnEntry") && !NoDebug) {
        // The address is stored high byte first: the bytes 01 00 give 0x0100.
        uint16_t entry =
            uint16_t(files.Rkp[0] << 8 | files.Rkp[1]); // the block's first address, where G starts
        // The entry stop is an ordinary execution breakpoint with the point id 0, never told to
        // the editor. StopAt recognises it by its kind and removes it when it is met, so a program
        // that comes back to its start does not stop there again.
        TPoint p{TPointKind::Entry,
                 0,
                 {AddBreakpoint(S->Debugger(), TBreakKind::Execute, entry, entry)},
                 {},
                 {},
                 {}};
        Points.push_back(p);
        // Changes to the debugger's points and steps are followed by this call throughout the
        // class, so that the session takes notice of them.
        S->DebuggerChanged();
    }
    return true;
}

void TAdapter::RemoveWorkDir() {
    if (WorkDir.empty()) return;
    // A folder that cannot be removed is not worth failing a launch for, so the error is dropped.
    // Clearing the name makes a second call do nothing.
    std::error_code ec;
    std::filesystem::remove_all(WorkDir, ec);
    WorkDir.clear();
}

bool TAdapter::Launch(const TJson& args, TJson&, std::string& error) {
    // The line map, the points and the step plan all belong to the one session, so a second
    // program cannot replace it.
    if (S) {
        error = "a program is launched already";
        return false;
    }
    TProgramFiles files;
    bool ok = ReadProgram(args, files, error) && StartSession(args, files, error);
    // Runs after failure as well as success, and before the early return, so no folder is left
    // behind by a program that did not assemble.
    RemoveWorkDir(); // what the launch needed of its files is in memory now
    // The assembler's warnings are shown even when the launch then fails, as they may explain why.
    for (const std::string& w : files.Warnings) Output(w + "\n");
    if (!ok) return false;
    TJson initialized = TJson::Object();
    initialized.Set("seq", 0).Set("type", "event").Set("event", "initialized").Set("body", TJson::Object());
    // The event tells the editor to send its breakpoints. Queued, it goes out after the launch
    // response, when S and Map are both in place.
    After.push_back(std::move(initialized)); // breakpoints may come now: the line map is known
    return true;
}

bool TAdapter::ConfigurationDone(const TJson&, TJson&, std::string& error) {
    if (!Launched(error)) return false;
    // Until this request RunningNow is false and Tick does nothing, so breakpoints are set before
    // the first instruction runs. The flag keeps a repeated request from starting a machine that
    // has stopped since.
    if (!Configured) {
        Configured = true;
        RunningNow = true;
    }
    return true;
}

bool TAdapter::Threads(const TJson&, TJson& body, std::string&) {
    // The processor is shown as the single thread. The answer needs no session, so it also works
    // before a launch.
    body.Set("threads", TJson::Array().Push(TJson::Object().Set("id", ThreadId).Set("name", "8080")));
    return true;
}

// Gives one frame, for the instruction at PC; the callers are not worked out from the stack. Code
// without a line in the map gets line and column 0 and no source, but still its address, which an
// editor can disassemble.
bool TAdapter::StackTrace(const TJson&, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    uint16_t pc = S->Machine().Cpu.PC;
    int line = 0;
    TJson source = SourceOf(pc, line);
    TJson frame = TJson::Object();
    frame.Set("id", 1).Set("name", NameAt(pc)).Set("line", line).Set("column", line ? 1 : 0);
    if (source.IsObject()) frame.Set("source", std::move(source));
    frame.Set("instructionPointerReference", Hex(pc, 4));
    body.Set("stackFrames", TJson::Array().Push(std::move(frame))).Set("totalFrames", 1);
    return true;
}

bool TAdapter::Scopes(const TJson&, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    // The references are constants, so they hold from stop to stop; the values are read afresh
    // when Variables is asked.
    TJson scopes = TJson::Array();
    scopes.Push(TJson::Object()
                    .Set("name", "Registers")
                    .Set("presentationHint", "registers")
                    .Set("variablesReference", RegistersRef)
                    .Set("expensive", false));
    scopes.Push(
        TJson::Object().Set("name", "Flags").Set("variablesReference", FlagsRef).Set("expensive", false));
    scopes.Push(
        TJson::Object().Set("name", "Screen").Set("variablesReference", ScreenRef).Set("expensive", false));
    body.Set("scopes", std::move(scopes));
    return true;
}

// The names listed here are also a lookup table: Evaluate searches the register list for the word
// it was given, and SetVariable takes the same names back. A new register needs an entry there
// too.
bool TAdapter::Variables(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    const TCpuState& c = S->Machine().Cpu;
    TJson list = TJson::Array();
    switch (int(NumberOf(args, "variablesReference"))) {
    case RegistersRef:
        // The true marks a value usable as an address. It adds the memory reference that lets an
        // editor open memory there and lets Evaluate accept [HL], while [A] is refused.
        list.Push(Variable("PC", Hex(c.PC, 4), true)).Push(Variable("SP", Hex(c.SP, 4), true));
        list.Push(Variable("A", Hex(c.A, 2)));
        list.Push(Variable("BC", Hex(c.BC, 4), true)).Push(Variable("DE", Hex(c.DE, 4), true));
        list.Push(Variable("HL", Hex(c.HL, 4), true));
        for (auto [name, value] :
             {std::pair{"B", c.B}, {"C", c.C}, {"D", c.D}, {"E", c.E}, {"H", c.H}, {"L", c.L}})
            list.Push(Variable(name, Hex(value, 2)));
        // The pair as PUSH PSW stores it, A high and the flags low: A = 0x12 and F = 0x46 show as
        // 0x1246.
        list.Push(Variable("PSW", Hex(unsigned(c.A) << 8 | c.F, 4)));
        list.Push(Variable("INTE", std::to_string(c.INTE)));
        break;
    case FlagsRef:
        for (auto [name, flag] : {std::pair{"S", TFlag::S},
                                  {"Z", TFlag::Z},
                                  {"AC", TFlag::AC},
                                  {"P", TFlag::P},
                                  {"CY", TFlag::CY}})
            list.Push(Variable(name, std::to_string(GetFlag(c, flag))));
        break;
    case ScreenRef: {
        std::string text = S->ScreenText();
        int row = 0;
        for (size_t at = 0; at < text.size(); ++row) {
            // Rows are named by their number from 00. For a last row without a line end, find
            // gives npos; the length is then larger than the rest and substr stops at the end of
            // the text.
            size_t end = text.find('\n', at);
            char name[16];
            std::snprintf(name, sizeof name, "%02d", row);
            list.Push(Variable(name, text.substr(at, end - at)));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        break;
    }
    default: error = "no such variables"; return false;
    }
    body.Set("variables", std::move(list));
    return true;
}

// The forms are tried in a fixed order: SCREEN, TYPE, a byte in brackets, a register, then an
// address or a name. A label spelled like a register is therefore hidden by it. Case does not
// matter for the words and registers.
bool TAdapter::Evaluate(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    std::string expression = Trim(TextOf(args, "expression"));
    std::string word = Upper(expression);
    if (word == "SCREEN") {
        body.Set("result", S->ScreenText()).Set("variablesReference", ScreenRef);
        return true;
    }
    if (word.rfind("TYPE ", 0) == 0) {
        // Keys for the program, typed as the machine's keyboard would take them while it runs.
        std::string text = expression.substr(5);
        int skipped = S->TypeText(text);
        std::string said = "typing \"" + text + "\"";
        if (skipped)
            said += " (" + std::to_string(skipped) + (skipped == 1 ? " character has" : " characters have") +
                    " no key)";
        body.Set("result", said).Set("variablesReference", 0);
        return true;
    }
    if (expression.size() > 2 && expression.front() == '[' && expression.back() == ']') {
        // The byte at an address, a name or a register pair: [HL] (one level, not [[HL]])
        std::string within = expression.substr(1, expression.size() - 2);
        TJson inner;
        TJson request = TJson::Object().Set("expression", within);
        const TJson* reference = nullptr;
        // The inside is evaluated by this same method, and its memory reference decides whether it
        // can serve as an address. The bracket test comes first and keeps the recursion to one
        // level.
        if (within.find('[') != std::string::npos || !Evaluate(request, inner, error) ||
            !(reference = inner.Find("memoryReference"))) {
            if (error.empty()) error = "not an address: " + expression;
            return false;
        }
        int64_t address = 0;
        // The reference was written by Hex a moment ago, so this turns it back into a number.
        ParseMemoryReference(reference->String, address);
        body.Set("result", Hex(PeekMemory(S->Machine(), uint16_t(address)), 2)).Set("variablesReference", 0);
        body.Set("memoryReference", reference->String);
        return true;
    }
    // Asks for the register list as an editor would, so a register shows the same text here as in
    // the variables view. Flags are not in that list.
    TJson registers;
    TJson ref = TJson::Object().Set("variablesReference", RegistersRef);
    if (Variables(ref, registers, error))
        for (const TJson& v : registers.Find("variables")->Items)
            if (TextOf(v, "name") == word) {
                body.Set("result", TextOf(v, "value")).Set("variablesReference", 0);
                if (v.Find("memoryReference")) body.Set("memoryReference", TextOf(v, "value"));
                return true;
            }
    int64_t address = 0;
    if (!ParseMemoryReference(expression, address)) {
        error = "not a register, an address or a known name: " + expression;
        return false;
    }
    // Shows the address together with its byte, as in "0x7600 (holds 0x41)", so a label's name
    // answers both where it is and what is there.
    std::string value = Hex(unsigned(address), 4);
    uint8_t byte = PeekMemory(S->Machine(), uint16_t(address));
    body.Set("result", value + " (holds " + Hex(byte, 2) + ")").Set("variablesReference", 0);
    body.Set("memoryReference", value);
    return true;
}

// On success the address lies in 0 to 0xFFFF; on failure it is left as it was. Symbol names are
// known once a session exists, and before that the text is parsed without them.
bool TAdapter::ParseMemoryReference(const std::string& text, int64_t& address) {
    std::string t = Trim(text);
    std::optional<uint16_t> a = qel::ParseAddress(t, S ? &S->Symbols() : nullptr);
    if (!a) return false;
    address = *a;
    return true;
}

bool TAdapter::ReadMemory(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    int64_t base = 0;
    if (!ParseMemoryReference(TextOf(args, "memoryReference"), base)) {
        error = "readMemory: not an address: " + TextOf(args, "memoryReference");
        return false;
    }
    double offset = NumberOf(args, "offset"), count = NumberOf(args, "count");
    // Written as a negated test of the allowed range so that a NaN is refused too. The bounds keep
    // the casts and sums below well within int64_t.
    if (!(count >= 0 && count <= 0x10000 && offset >= -0x10000 && offset <= 0x10000)) {
        error = "readMemory: count or offset out of range";
        return false;
    }
    int64_t first = base + int64_t(offset), end = first + int64_t(count);
    // The request is cut to the address space. For 32 bytes from 0xFFF0, first is 65520 and end
    // 65552; to becomes 65536, so 16 bytes are read and 16 are reported as unreadable.
    int64_t from = std::max<int64_t>(first, 0), to = std::min<int64_t>(end, 0x10000);
    std::vector<uint8_t> bytes;
    // The counter is wider than an address because it has to reach 0x10000 to end the loop; a
    // uint16_t would wrap to 0.
    for (int64_t a = from; a < to; ++a) bytes.push_back(PeekMemory(S->Machine(), uint16_t(a)));
    // The address told is that of the first byte actually returned, which differs from the one
    // asked for when the request began below 0.
    body.Set("address", Hex(unsigned(std::min<int64_t>(from, 0xFFFF)), 4)).Set("data", Base64(bytes));
    if (end > to) body.Set("unreadableBytes", int64_t(end - std::max(to, from)));
    return true;
}

// Reads 0x1F and 1FH as 31, 12 as twelve, and anything else as a label in upper case. FFH starts
// with a letter and is looked up as a name; 0FFH is the number. The result is not limited to 16
// bits, so callers check the range. Needs a session.
bool TAdapter::ParseValue(const std::string& text, int64_t& value) const {
    std::string t = Upper(Trim(text));
    // 1FH as the assembler writes it: a digit first, so that a name ending in H stays a name
    bool hex = t.rfind("0X", 0) == 0 || (t.size() > 1 && t.back() == 'H' && std::isdigit(uint8_t(t[0])));
    std::string digits = t.rfind("0X", 0) == 0 ? t.substr(2) : hex ? t.substr(0, t.size() - 1) : t;
    // At most eight digits are taken, which keeps stoll from overflowing and throwing.
    if (!digits.empty() && digits.size() <= 8 && std::all_of(digits.begin(), digits.end(), [hex](char c) {
            return hex ? std::isxdigit(uint8_t(c)) : std::isdigit(uint8_t(c));
        })) {
        value = std::stoll(digits, nullptr, hex ? 16 : 10);
        return true;
    }
    auto name = S->Symbols().Values.find(t); // a label: PC = START
    if (name == S->Symbols().Values.end()) return false;
    value = name->second;
    return true;
}

bool TAdapter::SetVariable(const TJson& args, TJson& body, std::string& error) {
    // Registers change just while the machine stands still; a running one would overwrite the
    // edit, and the editor's view would be out of date anyway.
    if (!Stoppable(error)) return false;
    std::string name = Upper(TextOf(args, "name"));
    int64_t value = 0;
    if (!ParseValue(TextOf(args, "value"), value)) {
        error = "not a number (12, 0x1F, 1FH) or a known name: " + TextOf(args, "value");
        return false;
    }
    // Each variable as the registers it is made of: the high part first.
    struct TTarget {
        // SP and PC are single 16-bit registers and name the same register twice, with Pair false;
        // true pairs are written as two 8-bit halves.
        const char* Name;
        TRegister High, Low;
        bool Pair;
    } const targets[] = {
        {"A", TRegister::A, TRegister::A, false},    {"B", TRegister::B, TRegister::B, false},
        {"C", TRegister::C, TRegister::C, false},    {"D", TRegister::D, TRegister::D, false},
        {"E", TRegister::E, TRegister::E, false},    {"H", TRegister::H, TRegister::H, false},
        {"L", TRegister::L, TRegister::L, false},    {"BC", TRegister::B, TRegister::C, true},
        {"DE", TRegister::D, TRegister::E, true},    {"HL", TRegister::H, TRegister::L, true},
        {"PSW", TRegister::A, TRegister::F, true},   {"SP", TRegister::SP, TRegister::SP, false},
        {"PC", TRegister::PC, TRegister::PC, false}, {"INTE", TRegister::INTE, TRegister::INTE, false}};
    int ref = int(NumberOf(args, "variablesReference"));
    bool changed = false;
    if (ref == FlagsRef) {
        const std::pair<const char*, TFlag> flags[] = {
            {"S", TFlag::S}, {"Z", TFlag::Z}, {"AC", TFlag::AC}, {"P", TFlag::P}, {"CY", TFlag::CY}};
        auto flag =
            std::find_if(std::begin(flags), std::end(flags), [&](const auto& f) { return name == f.first; });
        if (flag == std::end(flags) || (value != 0 && value != 1)) {
            error = "a flag is 0 or 1";
            return false;
        }
        // The flag is changed in a copy, and the whole F goes through SetRegister, so the session
        // learns of the edit and can begin its history anew. Writing to the machine directly would
        // bypass that.
        TCpuState c = S->Machine().Cpu;
        SetFlag(c, flag->second, value != 0);
        changed = S->SetRegister(TRegister::F, c.F);
        body.Set("value", std::to_string(value));
    } else {
        auto t = std::find_if(std::begin(targets), std::end(targets),
                              [&](const TTarget& x) { return name == x.Name; });
        bool wide =
            t != std::end(targets) && (t->Pair || t->High == TRegister::SP || t->High == TRegister::PC);
        // The largest value the target holds: 0xFFFF for pairs, SP and PC, 1 for INTE, 0xFF for
        // the rest. An unknown name gets 0 here so that the end iterator is not read; the next
        // test refuses it.
        int64_t top = t == std::end(targets) ? 0 : wide ? 0xFFFF : t->High == TRegister::INTE ? 1 : 0xFF;
        if (ref != RegistersRef || t == std::end(targets) || value < 0 || value > top) {
            error = ref != RegistersRef || t == std::end(targets)
                        ? "not a register: " + name
                        : name + " holds 0 to " + std::to_string(top);
            return false;
        }
        if (t->Pair) {
            // For HL = 0x1234 this writes 0x12 to H and 0x34 to L.
            changed = S->SetRegister(t->High, uint16_t(value >> 8));
            // The call stands before the "|| changed" so that the low half is written even when
            // the high half has already changed; the other way round, short-circuiting would skip
            // it.
            changed = S->SetRegister(t->Low, uint16_t(value & 0xFF)) || changed;
        } else {
            changed = S->SetRegister(t->High, uint16_t(value));
        }
        body.Set("value",
                 t->High == TRegister::INTE ? std::to_string(value) : Hex(unsigned(value), wide ? 4 : 2));
    }
    // With InPast cleared the next step runs live and does not replay instructions recorded before
    // the edit.
    if (changed) InPast = false; // an edit begins the history afresh from here
    return true;
}

bool TAdapter::WriteMemory(const TJson& args, TJson& body, std::string& error) {
    if (!Stoppable(error)) return false;
    int64_t base = 0;
    std::vector<uint8_t> bytes;
    if (!ParseMemoryReference(TextOf(args, "memoryReference"), base) ||
        !FromBase64(TextOf(args, "data"), bytes)) {
        error = "writeMemory: not an address, or data not in base64";
        return false;
    }
    double offset = NumberOf(args, "offset");
    // The offset is clamped before the cast, which would be undefined for a huge double; a clamped
    // offset may still fail the range test below.
    int64_t first = base + int64_t(std::clamp(offset, -65536.0, 65536.0));
    // The whole range is checked before the first byte is written, so a refused request changes
    // nothing. Three bytes at 0xFFFE would end at 0x10001 and are refused; two are accepted.
    if (first < 0 || first + int64_t(bytes.size()) > 0x10000) {
        error = "writeMemory: the bytes run outside 0000-FFFF";
        return false;
    }
    bool changed = false;
    // As in SetVariable, the write comes before the "|| changed", so the loop does not stop
    // writing after the first byte that differed.
    for (size_t i = 0; i < bytes.size(); ++i)
        changed = S->PokeMemory(uint16_t(first + int64_t(i)), bytes[i]) || changed;
    if (changed) InPast = false;
    // Counts the bytes sent, not those whose value changed.
    body.Set("bytesWritten", int64_t(bytes.size()));
    return true;
}

bool TAdapter::Disassemble(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    int64_t base = 0;
    if (!ParseMemoryReference(TextOf(args, "memoryReference"), base)) {
        error = "disassemble: not an address: " + TextOf(args, "memoryReference");
        return false;
    }
    double offset = NumberOf(args, "offset"), skip = NumberOf(args, "instructionOffset");
    double count = NumberOf(args, "instructionCount");
    // The limits bound the work of the loops below and of the answer.
    if (!(count >= 0 && count <= 4096 && std::abs(offset) <= 0x10000 && std::abs(skip) <= 0x10000)) {
        error = "disassemble: count or offset out of range";
        return false;
    }
    const TMachine& m = S->Machine();
    int64_t at = base + int64_t(offset);
    // Going back by instructions: decode forward from far enough before that the run falls into step
    // with the instructions at the address (8080 code realigns within a few instructions).
    std::vector<int64_t> starts;
    if (skip < 0) {
        int64_t back = int64_t(-skip);
        // An 8080 instruction is at most three bytes long, so 3 * back bytes hold at least that
        // many instructions, and 16 more give the decoding room to fall into step. For 2
        // instructions back from 0x0110 decoding starts at 0x00FA.
        int64_t from = std::max<int64_t>(0, at - 3 * back - 16);
        std::vector<int64_t> seen;
        for (int64_t a = from; a < at && a <= 0xFFFF; a += DisassembleAt(m, uint16_t(a), nullptr).Length)
            seen.push_back(a);
        int64_t have = int64_t(seen.size());
        // When decoding from address 0 finds too few instructions, the missing ones become -1 rows
        // in front, so the instruction at the address asked for keeps its place in the list.
        for (int64_t i = 0; i < back - have; ++i) starts.push_back(-1); // before address 0
        // Of the instructions decoded, the last ones are used; the earliest may have been read out
        // of step.
        starts.insert(starts.end(), seen.end() - std::min(have, back), seen.end());
    } else {
        for (int64_t i = 0; i < int64_t(skip) && at <= 0xFFFF; ++i)
            at += DisassembleAt(m, uint16_t(at), nullptr).Length;
    }
    // Goes on forward from the address itself until the count is reached. Past 0xFFFF the rows are
    // -1 and at no longer moves, so the loop still ends.
    while (int64_t(starts.size()) < int64_t(count)) {
        starts.push_back(at <= 0xFFFF ? at : -1);
        if (at <= 0xFFFF) at += DisassembleAt(m, uint16_t(at), nullptr).Length;
    }
    // Going back may have collected more rows than were asked for: ten back with a count of 4
    // keeps the four earliest. The protocol wants exactly the count requested.
    starts.resize(size_t(count));
    TJson list = TJson::Array();
    for (int64_t a : starts) {
        TJson item = TJson::Object();
        if (a < 0) {
            // A row outside the address space is filled in as invalid and not left out, for the
            // same reason.
            item.Set("address", "0x0000").Set("instruction", "").Set("presentationHint", "invalid");
            list.Push(std::move(item));
            continue;
        }
        // Symbol names are passed here, where the text is shown; the passes above need just the
        // length and leave them out.
        TInstructionText text = DisassembleAt(m, uint16_t(a), &S->Symbols().Names);
        item.Set("address", Hex(unsigned(a), 4))
            .Set("instructionBytes", text.Bytes)
            .Set("instruction", text.Text);
        auto name = S->Symbols().Names.find(uint16_t(a));
        if (name != S->Symbols().Names.end()) item.Set("symbol", name->second);
        int line = 0;
        TJson source = SourceOf(uint16_t(a), line);
        if (source.IsObject()) item.Set("location", std::move(source)).Set("line", line);
        list.Push(std::move(item));
    }
    body.Set("instructions", std::move(list));
    return true;
}

bool TAdapter::SetBreakpoints(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    if (NoDebug) return Unset(args, body);
    const TJson* source = args.Find("source");
    std::string path = source ? TextOf(*source, "path") : std::string();
    // The normalised path is the key under which the points are stored and replaced, so two
    // spellings of a path that normalise alike count as one file.
    std::string normal = NormalPath(path);
    RemovePoints(TPointKind::Line, normal);
    int file = Map.Files.empty() ? -1 : FileIndex(Map, path);
    TJson list = TJson::Array();
    const TJson* asked = args.Find("breakpoints");
    for (const TJson& b : asked && asked->IsArray() ? asked->Items : std::vector<TJson>()) {
        int line = MapLine(int(NumberOf(b, "line")));
        // The id is taken before it is known whether the breakpoint can be placed, since an
        // unverified one is answered with an id as well.
        TPoint p{TPointKind::Line, NextPointId++, {}, normal, {}, {}};
        TJson answer = TJson::Object();
        answer.Set("id", p.Id);
        // A line without code, such as a comment, moves on to the next line that has bytes, but by
        // at most 10 lines: asked at 20, code at 25 is taken and code at 31 is not. 0 means that
        // nothing was found.
        int placed = file < 0 ? 0 : NextLineWithBytes(Map, file, line);
        uint64_t ignore = 0;
        bool counted = HitCount(b, ignore);
        if (placed == 0 || placed > line + 10) {
            answer.Set("verified", false)
                .Set("line", EditorLine(line))
                .Set("message",
                     file < 0 ? "no line map names this file" : "no code on or just after this line");
        } else {
            // One source line may have emitted bytes in several places. Each range gets its own
            // execution breakpoint at its first address, and all their ids go into the one point.
            // Hits are therefore ignored per range, not per line.
            for (const TLineRange& r : RangesOfLine(Map, file, placed)) {
                int id = AddBreakpoint(S->Debugger(), TBreakKind::Execute, r.First, r.First);
                FindBreakpoint(S->Debugger(), id)->IgnoreCount = ignore;
                p.Ids.push_back(id);
            }
            answer.Set("verified", true).Set("line", EditorLine(placed));
            if (!counted) answer.Set("message", "hit condition: a whole number N stops at the Nth hit");
        }
        if (source) answer.Set("source", *source);
        Qualify(b, p, answer);
        // A point that was not placed is kept too; it has no debugger ids, so PointOf does not
        // find it and removing it is harmless.
        Points.push_back(std::move(p));
        list.Push(std::move(answer));
    }
    S->DebuggerChanged();
    body.Set("breakpoints", std::move(list));
    return true;
}

bool TAdapter::SetFunctionBreakpoints(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    if (NoDebug) return Unset(args, body);
    RemovePoints(TPointKind::Function);
    TJson list = TJson::Array();
    const TJson* asked = args.Find("breakpoints");
    for (const TJson& b : asked && asked->IsArray() ? asked->Items : std::vector<TJson>()) {
        TPoint p{TPointKind::Function, NextPointId++, {}, {}, {}, {}};
        TJson answer = TJson::Object().Set("id", p.Id);
        int64_t address = 0;
        uint64_t ignore = 0;
        // The name may be a label or a plain address, so this also serves for code that has no
        // source line.
        if (!ParseMemoryReference(TextOf(b, "name"), address)) {
            answer.Set("verified", false).Set("message", "not a known name or an address");
        } else {
            // A hit condition that is not understood leaves the count at 0, and the breakpoint
            // stops at its first hit.
            HitCount(b, ignore);
            int id = AddBreakpoint(S->Debugger(), TBreakKind::Execute, uint16_t(address), uint16_t(address));
            FindBreakpoint(S->Debugger(), id)->IgnoreCount = ignore;
            p.Ids.push_back(id);
            int line = 0;
            TJson source = SourceOf(uint16_t(address), line);
            answer.Set("verified", true).Set("instructionReference", Hex(unsigned(address), 4));
            if (source.IsObject()) answer.Set("source", std::move(source)).Set("line", line);
        }
        Qualify(b, p, answer);
        Points.push_back(std::move(p));
        list.Push(std::move(answer));
    }
    S->DebuggerChanged();
    body.Set("breakpoints", std::move(list));
    return true;
}

bool TAdapter::SetInstructionBreakpoints(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    if (NoDebug) return Unset(args, body);
    RemovePoints(TPointKind::Instruction);
    TJson list = TJson::Array();
    const TJson* asked = args.Find("breakpoints");
    for (const TJson& b : asked && asked->IsArray() ? asked->Items : std::vector<TJson>()) {
        TPoint p{TPointKind::Instruction, NextPointId++, {}, {}, {}, {}};
        TJson answer = TJson::Object().Set("id", p.Id);
        int64_t address = 0;
        uint64_t ignore = 0;
        // The sum is tested as a 64-bit number before it is narrowed; otherwise an offset past
        // 0xFFFF would wrap to a low address and set the breakpoint there.
        if (!ParseMemoryReference(TextOf(b, "instructionReference"), address) ||
            address + int64_t(NumberOf(b, "offset")) < 0 ||
            address + int64_t(NumberOf(b, "offset")) > 0xFFFF) {
            answer.Set("verified", false).Set("message", "not an address");
        } else {
            address += int64_t(NumberOf(b, "offset"));
            HitCount(b, ignore);
            int id = AddBreakpoint(S->Debugger(), TBreakKind::Execute, uint16_t(address), uint16_t(address));
            FindBreakpoint(S->Debugger(), id)->IgnoreCount = ignore;
            p.Ids.push_back(id);
            answer.Set("verified", true).Set("instructionReference", Hex(unsigned(address), 4));
        }
        Qualify(b, p, answer);
        Points.push_back(std::move(p));
        list.Push(std::move(answer));
    }
    S->DebuggerChanged();
    body.Set("breakpoints", std::move(list));
    return true;
}

bool TAdapter::DataBreakpointInfo(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    std::string name = TextOf(args, "name");
    int ref = int(NumberOf(args, "variablesReference", 0));
    int64_t address = 0;
    if (ref != 0) { // a register, a flag or a screen line: nothing a watchpoint can watch
        // A null dataId is the protocol's way to say that something cannot be watched. The request
        // itself succeeds, and the description tells the user why.
        body.Set("dataId", TJson()).Set("description", "not memory: watch an address or a name instead");
        return true;
    }
    if (!ParseMemoryReference(name, address)) {
        body.Set("dataId", TJson()).Set("description", "not an address or a known name: " + name);
        return true;
    }
    // At least one byte, and no further than 0xFFFF: 8 bytes asked at 0xFFFE become 2.
    int64_t bytes = std::clamp<int64_t>(int64_t(NumberOf(args, "bytes", 1)), 1, 0x10000 - address);
    // The id is the range itself, as "0x7600-0x7601", and SetDataBreakpoints gets everything it
    // needs by parsing it. Nothing has to be remembered here, which is why the id can persist into
    // a later session.
    std::string id = Hex(unsigned(address), 4) + "-" + Hex(unsigned(address + bytes - 1), 4);
    std::string what = bytes == 1 ? Hex(unsigned(address), 4) : id;
    body.Set("dataId", id).Set("description", "memory " + what).Set("canPersist", true);
    body.Set("accessTypes", TJson::Array().Push("read").Push("write").Push("readWrite"));
    return true;
}

bool TAdapter::SetDataBreakpoints(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    if (NoDebug) return Unset(args, body);
    RemovePoints(TPointKind::Data);
    TJson list = TJson::Array();
    const TJson* asked = args.Find("breakpoints");
    for (const TJson& b : asked && asked->IsArray() ? asked->Items : std::vector<TJson>()) {
        TPoint p{TPointKind::Data, NextPointId++, {}, {}, {}, {}};
        TJson answer = TJson::Object().Set("id", p.Id);
        // Access defaults to write when the editor leaves it out.
        std::string id = TextOf(b, "dataId"), access = TextOf(b, "accessType", "write");
        size_t dash = id.find('-');
        int64_t first = 0, last = 0;
        uint64_t ignore = 0;
        bool known = access == "read" || access == "write" || access == "readWrite";
        if (dash == std::string::npos || !known || !ParseMemoryReference(id.substr(0, dash), first) ||
            !ParseMemoryReference(id.substr(dash + 1), last) || last < first) {
            answer.Set("verified", false)
                .Set("message", "not a watch this adapter gave (" + id + ", " + access + ")");
        } else {
            HitCount(b, ignore);
            // A readWrite watch becomes two debugger breakpoints under one point, so either access
            // stops and reports the same id. Each has its own ignore count: with "3" it stops at
            // the third read or the third write, not the third access.
            for (TBreakKind kind : {TBreakKind::Read, TBreakKind::Write}) {
                if ((kind == TBreakKind::Read && access == "write") ||
                    (kind == TBreakKind::Write && access == "read"))
                    continue;
                int bp = AddBreakpoint(S->Debugger(), kind, uint16_t(first), uint16_t(last));
                FindBreakpoint(S->Debugger(), bp)->IgnoreCount = ignore;
                p.Ids.push_back(bp);
            }
            answer.Set("verified", true);
        }
        Qualify(b, p, answer);
        Points.push_back(std::move(p));
        list.Push(std::move(answer));
    }
    S->DebuggerChanged();
    body.Set("breakpoints", std::move(list));
    return true;
}

// A breakpoint's condition and log message, as the editor gave them; a condition not understood is
// told and left out (the breakpoint then always stops).
void TAdapter::Qualify(const TJson& given, TPoint& point, TJson& answer) const {
    point.Log = TextOf(given, "logMessage");
    std::string condition = Trim(TextOf(given, "condition"));
    bool holds = false;
    if (condition.empty()) return;
    // Evaluated once now, against the present state of the machine, just to learn whether it can
    // be read; the result in holds is dropped. PassesOn evaluates it again at each hit.
    if (Condition(condition, holds))
        point.Condition = condition;
    else
        answer.Set("message",
                   "condition not understood (REGISTER, [ADDR], NUMBER or NAME, == != < <= > >=): " +
                       condition);
}

// A register or flag, the byte at an address ([HL], [COUNT], [0x76D0]), a number or a name.
bool TAdapter::Operand(const std::string& text, int64_t& value) const {
    std::string t = Upper(Trim(text));
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') {
        std::string inner = t.substr(1, t.size() - 2);
        int64_t address = 0;
        // The inner operand may be a number of up to eight digits, so it is checked against the
        // address space before it is narrowed. A nested bracket is refused, as in Evaluate.
        if (inner.find('[') != std::string::npos || !Operand(inner, address) || address < 0 ||
            address > 0xFFFF)
            return false;
        value = PeekMemory(S->Machine(), uint16_t(address));
        return true;
    }
    const TCpuState& c = S->Machine().Cpu;
    // Registers and flags come before numbers and labels, so "C" is the register and a label of
    // that name cannot be reached. The carry is CY, which leaves no clash between the two groups.
    const std::pair<const char*, int64_t> named[] = {{"A", c.A},
                                                     {"B", c.B},
                                                     {"C", c.C},
                                                     {"D", c.D},
                                                     {"E", c.E},
                                                     {"H", c.H},
                                                     {"L", c.L},
                                                     {"BC", c.BC},
                                                     {"DE", c.DE},
                                                     {"HL", c.HL},
                                                     {"SP", c.SP},
                                                     {"PC", c.PC},
                                                     {"PSW", c.A << 8 | c.F},
                                                     {"INTE", c.INTE},
                                                     {"S", GetFlag(c, TFlag::S)},
                                                     {"Z", GetFlag(c, TFlag::Z)},
                                                     {"AC", GetFlag(c, TFlag::AC)},
                                                     {"P", GetFlag(c, TFlag::P)},
                                                     {"CY", GetFlag(c, TFlag::CY)}};
    for (const auto& [name, v] : named)
        if (t == name) {
            value = v;
            return true;
        }
    return ParseValue(t, value);
}

bool TAdapter::Condition(const std::string& text, bool& holds) const {
    // The two-character operators come first: if "<" were tried before "<=", "A<=5" would be split
    // into "A" and "=5" and refused.
    for (const char* op : {"==", "!=", "<=", ">=", "<", ">"}) {
        size_t at = text.find(op);
        if (at == std::string::npos) continue;
        int64_t left = 0, right = 0;
        if (!Operand(text.substr(0, at), left) || !Operand(text.substr(at + std::strlen(op)), right))
            return false;
        std::string o = op;
        holds = o == "=="   ? left == right
                : o == "!=" ? left != right
                : o == "<=" ? left <= right
                : o == ">=" ? left >= right
                : o == "<"  ? left < right
                            : left > right;
        return true;
    }
    // Without an operator the text is true when its value is not zero, so "CY" stops when the
    // carry is set and "[COUNT]" when that byte is not 0.
    int64_t value = 0;
    if (!Operand(text, value)) return false;
    holds = value != 0;
    return true;
}

// A log message with each {OPERAND} replaced by its value.
std::string TAdapter::Interpolate(const std::string& message) const {
    std::string out;
    for (size_t at = 0; at < message.size();) {
        // Without an opening brace close becomes npos as well, so the one test below covers both a
        // text without braces and a brace left open; the rest is then copied as it stands.
        size_t open = message.find('{', at),
               close = open == std::string::npos ? open : message.find('}', open);
        if (close == std::string::npos) {
            out += message.substr(at);
            break;
        }
        out += message.substr(at, open - at);
        int64_t value = 0;
        std::string operand = message.substr(open + 1, close - open - 1);
        // Values up to 0xFF get two digits and larger ones four: "HL={HL}" with HL at 0x1234 gives
        // "HL=0x1234". An operand that cannot be read stays visible with a question mark, as
        // "{FOO?}".
        out += Operand(operand, value) ? Hex(unsigned(value), value > 0xFF ? 4 : 2) : "{" + operand + "?}";
        at = close + 1;
    }
    return out;
}

// A breakpoint met that does not stop: its condition does not hold, or it is a logpoint (said here).
bool TAdapter::PassesOn(const TPoint& point) {
    bool holds = true;
    // A condition that cannot be evaluated counts as true: stopping once too often is better than
    // missing the stop without a word.
    if (!point.Condition.empty() && !Condition(point.Condition, holds)) holds = true;
    // A logpoint with a condition prints just when the condition holds. Because of this output the
    // method must be called once per hit.
    if (holds && !point.Log.empty()) Output(Interpolate(point.Log) + "\n");
    return !holds || !point.Log.empty();
}

// Run without debugging: breakpoints are answered, never set.
bool TAdapter::Unset(const TJson& args, TJson& body) {
    // The answer has one entry for each breakpoint asked, since the editor matches them by
    // position.
    TJson list = TJson::Array();
    const TJson* asked = args.Find("breakpoints");
    for (size_t i = 0; asked && asked->IsArray() && i < asked->Items.size(); ++i)
        list.Push(TJson::Object().Set("verified", false).Set("message", "running without debugging"));
    body.Set("breakpoints", std::move(list));
    return true;
}

// The machine has no exceptions: the request is answered so that editors that always send it go on.
bool TAdapter::SetExceptionBreakpoints(const TJson&, TJson& body, std::string&) {
    body.Set("breakpoints", TJson::Array());
    return true;
}

// Running.

void TAdapter::Resume() {
    // Running on from a stop runs the instruction there, also when the stop was a step back.
    TDebugger& d = S->Debugger();
    d.ResumeArmed = true;
    d.ResumePc = S->Machine().Cpu.PC;
    S->DebuggerChanged();
    S->Continue(Now());
    // The run is live from here on, so a later step does not go through ForwardInPast.
    InPast = false;
    RunningNow = true;
}

void TAdapter::StartStep(uint8_t mode, bool byLine) {
    TDebugger& d = S->Debugger();
    const TMachine& m = S->Machine();
    const TLineRange* r = byLine ? RangeAt(Map, m.Cpu.PC) : nullptr;
    // The plan is made at the first instruction of a step alone. OnBreak calls this method again
    // for the further instructions of the line, and filling the plan anew would forget the line
    // the step began on and the count left. File -1 marks a step of one instruction.
    if (Plan.Mode == 0) Plan = {mode, r ? r->File : -1, r ? r->Line : 0, StepsPerLine, 0};
    switch (TStepMode(mode)) {
    case TStepMode::Over: qel::StepOver(d, m); break;
    case TStepMode::Out: qel::StepOut(d, m); break;
    default: qel::StepInto(d, m); break;
    }
    S->DebuggerChanged();
    S->Continue(Now());
    InPast = false;
    RunningNow = true;
}

// Runs the machine for one tick and reports what came of it; the host calls it repeatedly. It does
// nothing before ConfigurationDone or while the machine is stopped.
void TAdapter::Tick() {
    if (!S || !RunningNow) return;
    ++Clock;
    // Hurry is valid for one tick: OnBreak sets it when a breakpoint was passed over and the next
    // tick should not wait.
    Hurry = false;
    if (Plan.Mode != 0) ++Plan.Ticks;
    TTickResult result = S->Tick(Now());
    // Notes of pausing and running are left out, as the editor learns of those from the stopped
    // and continued states.
    for (const TNote& note : S->TakeNotes())
        if (note.Kind != TNoteKind::Paused && note.Kind != TNoteKind::Running) Output(NoteText(note) + "\n");
    if (result.Wait == TSessionWait::Break) OnBreak();
    // No response is pending during a tick, so what OnBreak queued is sent right away.
    std::vector<TJson> after;
    after.swap(After);
    for (TJson& e : after) {
        e.Set("seq", Seq++);
        Send(e);
    }
}

void TAdapter::OnBreak() {
    // A copy, because starting the next step, resuming or removing a point below changes the
    // debugger that holds the hit.
    const TBreakHit hit = S->Debugger().Hit;
    uint16_t pc = S->Machine().Cpu.PC;
    // Decides whether a step by line is finished. The count goes down only after the tests before
    // it, so it counts step stops that belong to a plan with a known line. An address without a
    // range, or a step out, ends the step at once.
    if (hit.Kind == TBreakKind::Step && Plan.Mode != 0 && Plan.File >= 0 && --Plan.Left > 0) {
        const TLineRange* r = RangeAt(Map, pc);
        if (r && r->File == Plan.File && r->Line == Plan.Line && TStepMode(Plan.Mode) != TStepMode::Out) {
            StartStep(Plan.Mode, true); // still on the line: on to its next instruction
            return;
        }
    }
    // Stops for a step or an instruction count do not come from a breakpoint, so their id is not
    // looked up.
    const TPoint* point =
        hit.Kind == TBreakKind::Step || hit.Kind == TBreakKind::Count ? nullptr : PointOf(hit.Id);
    if (point && PassesOn(*point)) {
        // Without a step under way the machine runs on as the user left it. If a step was
        // interrupted, its debugger state is gone, so it ends here and is reported as a finished
        // step.
        if (Plan.Mode == 0) {
            Resume(); // on as if it were not there; the next tick comes at once
            Hurry = true;
            return;
        }
        Plan = {}; // the step it interrupted ends here
        RunningNow = false;
        Stopped("step");
        return;
    }
    Plan = {};
    RunningNow = false;
    StopAt(hit);
}

void TAdapter::StopAt(const TBreakHit& hit) {
    if (hit.Kind == TBreakKind::Step || hit.Kind == TBreakKind::Count) {
        Stopped("step");
        return;
    }
    const TPoint* p = PointOf(hit.Id);
    if (!p) {
        // The debugger stopped at something that no point of the editor owns; it is reported
        // without an id.
        Stopped("breakpoint");
        return;
    }
    switch (p->Kind) {
    case TPointKind::Entry:
        // The point is erased here, so p must not be used after this line.
        RemovePoints(TPointKind::Entry);
        S->DebuggerChanged();
        Stopped("entry");
        return;
    case TPointKind::Line: Stopped("breakpoint", {}, p->Id); return;
    case TPointKind::Function: Stopped("function breakpoint", {}, p->Id); return;
    case TPointKind::Instruction: Stopped("instruction breakpoint", {}, p->Id); return;
    case TPointKind::Data:
        // hit.Address is the byte that was touched, which tells the user where in a watched range
        // the access fell; hit.Pc is the instruction that did it.
        Stopped("data breakpoint",
                std::string(hit.Kind == TBreakKind::Read ? "read of " : "write to ") + Hex(hit.Address, 4) +
                    " by the instruction at " + Hex(hit.Pc, 4),
                p->Id);
        return;
    }
}

bool TAdapter::Stoppable(std::string& error) const {
    if (!Launched(error)) return false;
    if (RunningNow) error = "the machine is running: pause it first";
    return !RunningNow;
}

bool TAdapter::Continue(const TJson&, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    // A machine that already runs is left alone and the request still succeeds.
    if (!RunningNow) Resume();
    body.Set("allThreadsContinued", true);
    return true;
}

bool TAdapter::SameLine(const TStepPlan& from) const {
    const TLineRange* r = RangeAt(Map, S->Machine().Cpu.PC);
    // False whenever the start had no line (File -1), so the loops that use this stop after one
    // instruction when stepping by instruction or in code without a map.
    return from.File >= 0 && r && r->File == from.File && r->Line == from.Line;
}

// Forward again through the time gone back over: the machine replays what it did, its inputs included.
// A call to be stepped over is left to the live run (false), as is the moment the machine was taken
// back from.
bool TAdapter::ForwardInPast(bool byLine, bool overCalls) {
    const TMachine& m = S->Machine();
    const TLineRange* r = byLine ? RangeAt(Map, m.Cpu.PC) : nullptr;
    // Serves here as a holder for the starting file and line, to be compared by SameLine; the
    // member Plan is not touched.
    TStepPlan from{0, r ? r->File : -1, r ? r->Line : 0, 0, 0};
    for (int i = 0; i < StepsPerLine; ++i) {
        // At the first instruction a call hands the step to the live run. Later on the line the
        // step ends in front of the call, and the next step over then meets it first.
        if (overCalls && IsCallInstruction(PeekMemory(m, m.Cpu.PC))) {
            if (i == 0) return false;
            break;
        }
        // An unchanged serial means that there was nothing left to replay: the machine is at the
        // moment it was taken back from, and Step has to run it live.
        uint64_t before = S->InstructionSerial();
        if (!S->StepForward(1, Now()) || S->InstructionSerial() == before) {
            if (i == 0) return false;
            break;
        }
        if (!SameLine(from)) break;
    }
    Stopped("step");
    return true;
}

bool TAdapter::Step(const TJson& args, TStepMode mode, std::string& error) {
    if (!Stoppable(error)) return false;
    bool byLine = TextOf(args, "granularity") != "instruction";
    // Stepping out is always run live. If the replay cannot take the first instruction it returns
    // false without having queued a stop, and StartStep takes over from the same place.
    if (InPast && mode != TStepMode::Out && ForwardInPast(byLine, mode == TStepMode::Over)) return true;
    StartStep(uint8_t(mode), byLine);
    return true;
}

bool TAdapter::Next(const TJson& args, TJson&, std::string& error) {
    return Step(args, TStepMode::Over, error);
}
bool TAdapter::StepIn(const TJson& args, TJson&, std::string& error) {
    return Step(args, TStepMode::Into, error);
}
bool TAdapter::StepOut(const TJson& args, TJson&, std::string& error) {
    return Step(args, TStepMode::Out, error);
}

// One instruction back; a return goes back past the subroutine it ended to the call that made it (on
// the stack level the step began on), as a step over does forward.
bool TAdapter::StepBackOnce() {
    // Kept from before the move: pc is the address a return went to, and sp is the stack level
    // that the matching call must have had.
    uint16_t pc = S->Machine().Cpu.PC, sp = S->Machine().Cpu.SP;
    if (S->InstructionSerial() == 0 || !S->StepBack(1, Now())) return false;
    const TMachine& m = S->Machine();
    uint16_t at = m.Cpu.PC;
    // A conditional return that was not taken just went on to the next byte, so no subroutine lies
    // in between.
    if (!IsReturn(PeekMemory(m, at)) || pc == uint16_t(at + 1)) return true;
    // After a return pc points behind the call. With pc at 0x0103 a CALL or conditional call
    // (three bytes) stands at 0x0100, and an RST (one byte) at 0x0102. If neither is there, the
    // return address was made some other way, and the step stays on the return.
    uint8_t op3 = PeekMemory(m, uint16_t(pc - 3)), op1 = PeekMemory(m, uint16_t(pc - 1));
    TBreakpoint call;
    call.Kind = TBreakKind::Execute;
    if (op3 == 0xCD || (op3 & 0xC7) == 0xC4)
        call.First = call.Last = uint16_t(pc - 3);
    else if ((op1 & 0xC7) == 0xC7)
        call.First = call.Last = uint16_t(pc - 1);
    else
        return true;
    uint64_t before = S->InstructionSerial();
    for (int tries = 0; tries < 16; ++tries) {
        std::optional<TPastHit> hit = S->History().LastHitBefore(before, {call}, ScratchMachine());
        if (!hit) return true;
        // A call and its return leave SP as it was, so the call sought had this same SP before it
        // ran; in a recursive routine other levels differ. The "|| true" is there because the
        // machine has already gone back one instruction, whether or not this second move succeeds.
        if (hit->Before.SP == sp) return S->StepBack(S->InstructionSerial() - hit->Serial, Now()) || true;
        before = hit->Serial; // a deeper call of the same place: the one further back
    }
    return true;
}

bool TAdapter::StepBack(const TJson& args, TJson&, std::string& error) {
    if (!Stoppable(error)) return false;
    bool byLine = TextOf(args, "granularity") != "instruction";
    const TLineRange* r = byLine ? RangeAt(Map, S->Machine().Cpu.PC) : nullptr;
    TStepPlan from{0, r ? r->File : -1, r ? r->Line : 0, 0, 0};
    bool moved = false;
    // Goes back until the line changes, so the step lands on the last instruction of the line that
    // ran before. Running out of history part of the way still counts as a step.
    for (int i = 0; i < StepsPerLine && StepBackOnce(); ++i) {
        moved = true;
        if (!SameLine(from)) break;
    }
    if (!moved) {
        error = "nothing earlier is kept";
        return false;
    }
    // From now on steps forward replay what is recorded, until a live run or an edit clears the
    // flag.
    InPast = true;
    Stopped("step");
    return true;
}

bool TAdapter::ReverseContinue(const TJson&, TJson&, std::string& error) {
    if (!Stoppable(error)) return false;
    // Goes from hit to hit, backwards, past the points that would not have stopped the machine.
    // The bound keeps a logpoint in a busy loop from holding the adapter for too long.
    for (int i = 0; i < 1000 && S->RunBackToHit(Now()); ++i) {
        InPast = true;
        const TBreakHit hit = S->Debugger().Hit;
        const TPoint* p = PointOf(hit.Id);
        bool holds = true;
        if (p && !p->Condition.empty() && !Condition(p->Condition, holds)) holds = true;
        // The log message is not printed again, as the machine printed it when it first came by.
        if (p && (!holds || !p->Log.empty())) continue; // it ran on when it was met
        StopAt(hit);
        return true;
    }
    // No point stopped it, so it goes to the earliest instruction kept. The two serials are
    // compared before the subtraction, which is unsigned.
    uint64_t oldest = S->History().OldestSerial(), now = S->InstructionSerial();
    if (now <= oldest || !S->StepBack(now - oldest, Now())) {
        error = "nothing earlier is kept";
        return false;
    }
    InPast = true;
    Stopped("step", "no breakpoint met in the time kept: at the oldest moment kept");
    return true;
}

// The lines of a file that emitted code, for the editor to offer breakpoints on.
bool TAdapter::BreakpointLocations(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    const TJson* source = args.Find("source");
    // With file at -1 no range matches and the answer is an empty list, not an error.
    int file = source && !Map.Files.empty() ? FileIndex(Map, TextOf(*source, "path")) : -1;
    int first = MapLine(int(NumberOf(args, "line")));
    // A request without endLine asks about a single line.
    int last = MapLine(int(NumberOf(args, "endLine", NumberOf(args, "line"))));
    std::vector<int> lines;
    for (const TLineRange& r : Map.Ranges)
        if (r.File == file && r.Line >= first && r.Line <= last) lines.push_back(r.Line);
    // Ranges come by address and a line can have several; sorting brings equal lines together so
    // that unique leaves one of each.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    TJson list = TJson::Array();
    for (int line : lines) list.Push(TJson::Object().Set("line", EditorLine(line)));
    body.Set("breakpoints", std::move(list));
    return true;
}

// Where "jump to cursor" may set PC: the first address of each run of bytes of the line.
bool TAdapter::GotoTargets(const TJson& args, TJson& body, std::string& error) {
    if (!Launched(error)) return false;
    const TJson* source = args.Find("source");
    int file = source && !Map.Files.empty() ? FileIndex(Map, TextOf(*source, "path")) : -1;
    int line = MapLine(int(NumberOf(args, "line")));
    TJson list = TJson::Array();
    for (const TLineRange& r : file < 0 ? std::vector<TLineRange>() : RangesOfLine(Map, file, line))
        list.Push(TJson::Object()
                      .Set("id", int(r.First) + 1)
                      .Set("label", "PC = " + Hex(r.First, 4))
                      .Set("line", EditorLine(line))
                      .Set("instructionPointerReference", Hex(r.First, 4)));
    body.Set("targets", std::move(list));
    return true;
}

bool TAdapter::Goto(const TJson& args, TJson&, std::string& error) {
    if (!Stoppable(error)) return false;
    double id = NumberOf(args, "targetId");
    // A missing targetId reads as 0 and is refused here, as is a NaN, which the negated form
    // catches.
    if (!(id >= 1 && id <= 0x10000)) {
        error = "goto: not a target gotoTargets gave";
        return false;
    }
    if (S->SetRegister(TRegister::PC, uint16_t(id - 1))) InPast = false; // an edit: the history begins here
    // Sent even when PC already had that value, since the editor waits for a stop before it shows
    // the new position.
    Stopped("goto");
    return true;
}

bool TAdapter::Pause(const TJson&, TJson&, std::string& error) {
    if (!Launched(error)) return false;
    // Pausing a stopped machine succeeds without a second stopped event.
    if (!RunningNow) return true;
    S->SetPaused(true, Now());
    // A step still armed in the debugger would stop the machine again in a later run, so it is
    // cancelled together with the plan.
    CancelStep(S->Debugger());
    S->DebuggerChanged();
    Plan = {};
    RunningNow = false;
    Stopped("pause");
    return true;
}

bool TAdapter::Disconnect(const TJson&, TJson&, std::string&) {
    // Ends the adapter's work for "disconnect" and "terminate" alike: ticks stop at once, and the
    // terminated event follows the response. It needs no session, so it also works after a failed
    // launch.
    Finished = true;
    RunningNow = false;
    TJson e = TJson::Object();
    e.Set("seq", 0).Set("type", "event").Set("event", "terminated").Set("body", TJson::Object());
    After.push_back(std::move(e));
    return true;
}

// Decodes the data of writeMemory. Padding may be left out, but if present it must be complete.
// After a refusal the vector may hold the bytes decoded so far, so it should not be used.
bool FromBase64(const std::string& text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    uint32_t bits = 0;
    int count = 0;
    size_t padding = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                : c >= 'a' && c <= 'z' ? c - 'a' + 26
                : c >= '0' && c <= '9' ? c - '0' + 52
                : c == '+'             ? 62
                : c == '/'             ? 63
                                       : -1;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (v < 0 || padding) return false; // a stray byte, or data after the padding
        // Four characters of six bits each make 24 bits, which leave as three bytes.
        bits = (bits << 6) | uint32_t(v);
        if (++count == 4) {
            bytes.push_back(uint8_t(bits >> 16));
            bytes.push_back(uint8_t(bits >> 8));
            bytes.push_back(uint8_t(bits));
            bits = 0;
            count = 0;
        }
    }
    // A single character left over holds six bits, too few for a byte. With padding the last group
    // must come to four: "QQ==" and "QQ" are accepted, "QQ=" is refused.
    if (count == 1 || padding > 2 || (padding && (count + padding) % 4 != 0)) return false;
    // Two characters hold 12 bits: the upper 8 are the byte and the lower 4 are filler. For "QQ"
    // the bits are 1040, and shifted by 4 that is 65, or 0x41.
    if (count == 2) bytes.push_back(uint8_t(bits >> 4));
    if (count == 3) {
        // Three characters hold 18 bits, of which the upper 16 are two bytes and the lowest 2 are
        // filler.
        bytes.push_back(uint8_t(bits >> 10));
        bytes.push_back(uint8_t(bits >> 2));
    }
    return true;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Up to three bytes are packed from the top of 24 bits, with zeros for those missing. The
        // single byte 0x41 gives 0x410000, whose first two groups of six bits are both 16, and so
        // "QQ==".
        uint32_t v = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

} // namespace qel::dap
