#include "shell/pacing.h"

#include "core/cpu.h"
#include "machine/keyboard.h"
#include "machine/renderer.h"

#include <algorithm>
#include <cmath>

namespace qel {

void StartUp(TMachine& m, TPacing& pacing, std::span<const uint8_t> font, std::span<const uint8_t> rom,
             int64_t nowNs) {
    std::copy_n(font.begin(), std::min(font.size(), m.FontImage.size()), m.FontImage.begin());
    std::copy_n(rom.begin(), std::min(rom.size(), m.RomImage.size()), m.RomImage.begin());
    ResetProcessor(m);
    pacing.OriginNs = nowNs;
    pacing.OriginCycles = 0;
    pacing.Cycles = 0;
}

uint64_t CycleTarget(const TPacing& pacing, int64_t nowNs) {
    double elapsed = double(nowNs - pacing.OriginNs) * 1e-9;
    double cycles = elapsed * ClockRate * pacing.SpeedFactor;
    if (cycles <= 0) return pacing.OriginCycles;
    return pacing.OriginCycles + uint64_t(cycles);
}

void ShiftOrigin(TPacing& pacing, int64_t ns) { pacing.OriginNs += ns; }

std::array<char, 23> MatrixLines(const TKeyboardState& keyboard) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::array<char, 23> text{};
    for (int c = 0; c < 8; ++c) {
        text[c * 3] = Hex[keyboard.KeyMatrix[c] >> 4];
        text[c * 3 + 1] = Hex[keyboard.KeyMatrix[c] & 15];
        if (c < 7) text[c * 3 + 2] = '\n';
    }
    return text;
}

namespace {

// A new speed factor acts from now on: the origin moves to now with the target it has there.
void ChangeSpeed(TPacing& pacing, int64_t nowNs, double factor) {
    pacing.OriginCycles = CycleTarget(pacing, nowNs);
    pacing.OriginNs = nowNs;
    pacing.SpeedFactor = factor;
}

// The burst: one instruction, then more while the 64-bit count has not passed the target. Cycles run
// before an error of the tape-load trap are counted too.
void RunToTarget(TMachine& m, TPacing& pacing, uint64_t target) {
    uint32_t start = m.TotalCycles;
    try {
        if (target < pacing.Cycles)
            ExecuteInstruction(m);
        else
            RunBurst(m, uint32_t(std::min<uint64_t>(target - pacing.Cycles, 0xFFFFFFFEu)));
    } catch (...) {
        pacing.Cycles += uint32_t(m.TotalCycles - start);
        throw;
    }
    pacing.Cycles += uint32_t(m.TotalCycles - start);
}

} // namespace

void Timer1Timer(TMachine& m, TPacing& pacing, TShellHost& host) {
    int64_t startStamp = host.ReadCycleCounter();
    PollKeyboard(m.Keyboard, host);
    if (pacing.DiagnosticsVisible) {
        std::array<char, 23> lines = MatrixLines(m.Keyboard);
        host.SetMatrixLines(lines);
    }
    if (host.IsKeyDown(VkEscape)) m.Cpu.PC = 0xE000;
    if (host.IsKeyDown(VkF5) && !pacing.DiagnosticsVisible) {
        pacing.DiagnosticsVisible = true;
        host.ShowDiagnostics(true);
    }
    if (host.IsKeyDown(VkF6) && pacing.DiagnosticsVisible) {
        pacing.DiagnosticsVisible = false;
        host.ShowDiagnostics(false);
    }
    double factor = pacing.SpeedFactor;
    if (host.IsKeyDownSync(VkF7) && factor > MinSpeedFactor) factor /= SpeedStep;
    if (host.IsKeyDownSync(VkF8)) factor = std::min(factor * SpeedStep, MaxSpeedFactor);
    if (factor != pacing.SpeedFactor) ChangeSpeed(pacing, host.PacingClockNs(), factor);

    RenderScreen(m);

    int64_t now = host.PacingClockNs();
    uint64_t target = CycleTarget(pacing, now);
    uint64_t bound = pacing.Cycles + uint64_t(MaxBurstSeconds * ClockRate * pacing.SpeedFactor);
    if (target > bound) {
        RunToTarget(m, pacing, bound);
        // The debt left over is dropped: pacing goes on from here.
        pacing.OriginNs = host.PacingClockNs();
        pacing.OriginCycles = pacing.Cycles;
    } else {
        RunToTarget(m, pacing, target);
    }

    int64_t endStamp = host.ReadCycleCounter();
    pacing.LoadPercent = double(endStamp - startStamp) / double(endStamp - pacing.LastTickEnd) * 100.0;
    pacing.LastTickEnd = endStamp;
}

} // namespace qel
