// SPDX-License-Identifier: MIT
// The debug adapter: one session driven through the Debug Adapter Protocol. It takes the requests an
// editor sends (launch, breakpoints by line, name, address and data, steps forward and back, registers,
// memory, the screen) and answers them with responses and events. The machine runs on a virtual clock of
// 20 ms a tick; the program (qel-dap) calls Tick while Running() says so and hands requests over between
// ticks, so the session lives on one thread.
#pragma once

#include "hosts/dap/json.h"
#include "hosts/dap/line_map.h"
#include "hosts/dap/program.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
class TSession;
struct TMachine;
struct TBreakHit;
enum class TStepMode : uint8_t;
} // namespace qel

namespace qel::dap {

// What a breakpoint of the editor's was set as.
enum class TPointKind : uint8_t { Line, Function, Instruction, Data, Entry };

struct TPoint {
    TPointKind Kind = TPointKind::Line;
    int Id = 0;            // the editor's id
    std::vector<int> Ids;  // the debugger's breakpoints that make it
    std::string Source;    // a line breakpoint's file, as normalised
    std::string Condition; // stops only when this holds ("A == 5", "[HL] != 0", "CY")
    std::string Log;       // a logpoint: says this ({HL} replaced by its value) and runs on
};

// A step by source line: the step is repeated while the processor stays on the line it began on.
struct TStepPlan {
    uint8_t Mode = 0; // TStepMode; 0: none
    int File = -1, Line = 0;
    int Left = 0;  // steps still allowed, so that a line looping on itself ends
    int Ticks = 0; // ticks it has run: a step that runs long (a call waiting for a key) runs in real time
};

constexpr int FastStepTicks = 50; // a second of the machine's time

class TAdapter {
  public:
    using TSend = std::function<void(const TJson&)>;
    // send: every message out (qel-dap frames it); programDir: the folder of qel-dap, where qel-asm is
    // looked for first.
    TAdapter(TSend send, std::string programDir);
    ~TAdapter();
    TAdapter(const TAdapter&) = delete;
    TAdapter& operator=(const TAdapter&) = delete;

    void Handle(const TJson& message);
    // Bytes that were not a message (framing or JSON): told to the editor as an error, nothing else.
    void Refuse(const std::string& why);
    void Tick();
    bool Running() const { return RunningNow; }
    // While running, whether ticks come 20 ms apart in wall time (false: as fast as they run).
    bool RealTime() const { return Paced && !Hurry && (Plan.Mode == 0 || Plan.Ticks > FastStepTicks); }
    bool Done() const { return Finished; }

  private:
    using THandler = bool (TAdapter::*)(const TJson& args, TJson& body, std::string& error);
    TSend Send;
    std::string ProgramDir;
    std::unique_ptr<TSession> S;
    std::unique_ptr<TMachine> Scratch; // for searches through the history
    TLineMap Map;
    std::string WorkDir; // the assembled program's files, removed once the launch has read them
    std::vector<TPoint> Points;
    std::vector<TJson> After; // events that follow the response being written
    TStepPlan Plan;
    int64_t Clock = 0; // ticks run
    int Seq = 1;
    int NextPointId = 1;
    bool RunningNow = false, Paced = true, Finished = false, Configured = false, LinesFrom1 = true;
    bool InPast = false;  // stepped back: forward steps replay the history
    bool NoDebug = false; // launched to run without debugging: no breakpoint is set
    bool Hurry = false;   // a breakpoint that did not stop ended the tick: the next comes at once

    int64_t Now() const { return Clock * 20'000'000; }
    void Event(const std::string& name, TJson body);
    void Output(const std::string& text, const std::string& category = "console");
    void Stopped(const std::string& reason, const std::string& description = {}, int pointId = 0);
    void OnBreak();
    void Resume();
    void StartStep(uint8_t mode, bool byLine);
    void StopAt(const TBreakHit& hit);
    bool Stoppable(std::string& error) const;
    bool SameLine(const TStepPlan& from) const;
    bool ForwardInPast(bool byLine, bool overCalls);
    bool Step(const TJson& args, TStepMode mode, std::string& error);
    bool StepBackOnce();
    bool ParseMemoryReference(const std::string& text, int64_t& address);
    // A value typed into a variable: decimal, 0x1F or 1FH hexadecimal, or a name of the symbols.
    bool ParseValue(const std::string& text, int64_t& value) const;
    int EditorLine(int line) const { return LinesFrom1 ? line : line - 1; }
    int MapLine(int line) const { return LinesFrom1 ? line : line + 1; }
    TJson SourceOf(uint16_t address, int& line) const;
    std::string NameAt(uint16_t address) const;
    TMachine& ScratchMachine();
    void RemovePoints(TPointKind kind, const std::string& source = {});
    const TPoint* PointOf(int debuggerId) const;
    bool Launched(std::string& error) const;
    bool ReadProgram(const TJson& args, TProgramFiles& files, std::string& error);
    bool StartSession(const TJson& args, const TProgramFiles& files, std::string& error);
    void RemoveWorkDir();

    bool Initialize(const TJson&, TJson&, std::string&);
    bool Launch(const TJson&, TJson&, std::string&);
    bool ConfigurationDone(const TJson&, TJson&, std::string&);
    bool Threads(const TJson&, TJson&, std::string&);
    bool StackTrace(const TJson&, TJson&, std::string&);
    bool Scopes(const TJson&, TJson&, std::string&);
    bool Variables(const TJson&, TJson&, std::string&);
    bool Evaluate(const TJson&, TJson&, std::string&);
    bool ReadMemory(const TJson&, TJson&, std::string&);
    bool WriteMemory(const TJson&, TJson&, std::string&);
    bool SetVariable(const TJson&, TJson&, std::string&);
    bool Disassemble(const TJson&, TJson&, std::string&);
    bool SetBreakpoints(const TJson&, TJson&, std::string&);
    bool SetFunctionBreakpoints(const TJson&, TJson&, std::string&);
    bool SetInstructionBreakpoints(const TJson&, TJson&, std::string&);
    bool DataBreakpointInfo(const TJson&, TJson&, std::string&);
    bool SetDataBreakpoints(const TJson&, TJson&, std::string&);
    bool SetExceptionBreakpoints(const TJson&, TJson&, std::string&);
    bool Unset(const TJson& args, TJson& body);
    void Qualify(const TJson& given, TPoint& point, TJson& answer) const;
    bool Operand(const std::string& text, int64_t& value) const;
    bool Condition(const std::string& text, bool& holds) const;
    std::string Interpolate(const std::string& message) const;
    bool PassesOn(const TPoint& point);
    bool Continue(const TJson&, TJson&, std::string&);
    bool Next(const TJson&, TJson&, std::string&);
    bool StepIn(const TJson&, TJson&, std::string&);
    bool StepOut(const TJson&, TJson&, std::string&);
    bool StepBack(const TJson&, TJson&, std::string&);
    bool ReverseContinue(const TJson&, TJson&, std::string&);
    bool Pause(const TJson&, TJson&, std::string&);
    bool BreakpointLocations(const TJson&, TJson&, std::string&);
    bool GotoTargets(const TJson&, TJson&, std::string&);
    bool Goto(const TJson&, TJson&, std::string&);
    bool Disconnect(const TJson&, TJson&, std::string&);

    static const std::vector<std::pair<std::string, THandler>> Handlers;
};

// Base64 of bytes, as readMemory answers and writeMemory asks; false for text that is not base64.
std::string Base64(const std::vector<uint8_t>& bytes);
bool FromBase64(const std::string& text, std::vector<uint8_t>& bytes);

} // namespace qel::dap
