#include "shell/headless.h"

#include "core/tape.h"
#include "resources/resources.h"
#include "shell/images.h"
#include "shell/key_script.h"
#include "shell/pacing.h"
#include "shell/png_writer.h"

#include <array>
#include <chrono>
#include <deque>
#include <memory>

namespace qel {

const char* const HeadlessUsage =
    "usage: qel-headless [options]\n"
    "  --rom FILE          use this 8192-byte monitor ROM instead of the built-in one\n"
    "  --font FILE         use this 8192-byte character generator instead of the built-in one\n"
    "  --tape FILE         answer the next tape load with this RKP file (repeatable; then cancel)\n"
    "  --keys SCRIPT       keys to type, e.g. 'D 0,3F<Enter>', <wait 500ms>, <hold Right 1s>\n"
    "  --run SECONDS       emulated seconds to run after the key script (default 2)\n"
    "  --until TEXT        stop once the screen shows TEXT after the key script (exit 1 if it never does)\n"
    "  --speed FACTOR      speed factor (default 1)\n"
    "  --text              print the screen as text, and the number of beeps\n"
    "  --screenshot FILE   write the last frame as a PNG file\n";

namespace {

class THeadlessHost : public TShellHost {
  public:
    TPacing* Pacing = nullptr;
    std::deque<std::string> Tapes;
    std::array<bool, 256> Down{};
    int64_t NowNs = 0;
    uint64_t Beeps = 0;

    void Beep() override { ++Beeps; }
    bool IsKeyDown(uint8_t vk) override { return Down[vk]; }
    std::optional<std::string> ChooseTapeFile() override {
        if (Tapes.empty()) return std::nullopt;
        std::string name = Tapes.front();
        Tapes.pop_front();
        return name;
    }
    int64_t PacingClockNs() override { return NowNs; }
    void ShiftPacingOrigin(int64_t ns) override { ShiftOrigin(*Pacing, ns); }
    int64_t ReadCycleCounter() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

bool NeedValue(const std::vector<std::string>& args, size_t& i, std::string& value, std::string& error) {
    if (i + 1 >= args.size()) {
        error = args[i] + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

bool ParseNumber(const std::string& text, double& value) {
    try {
        size_t used = 0;
        value = std::stod(text, &used);
        return used == text.size();
    } catch (...) { return false; }
}

} // namespace

bool ParseHeadlessArgs(const std::vector<std::string>& args, THeadlessOptions& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        if (arg == "--text") {
            options.Text = true;
        } else if (arg == "--rom" || arg == "--font" || arg == "--tape" || arg == "--keys" ||
                   arg == "--run" || arg == "--until" || arg == "--speed" || arg == "--screenshot") {
            if (!NeedValue(args, i, value, error)) return false;
            if (arg == "--rom")
                options.RomPath = value;
            else if (arg == "--font")
                options.FontPath = value;
            else if (arg == "--tape")
                options.Tapes.push_back(value);
            else if (arg == "--keys")
                options.Keys = value;
            else if (arg == "--until")
                options.Until = value;
            else if (arg == "--screenshot")
                options.Screenshot = value;
            else {
                double number = 0;
                if (!ParseNumber(value, number) || number < 0 || (arg == "--speed" && number <= 0)) {
                    error = arg + ": not a valid number: " + value;
                    return false;
                }
                (arg == "--run" ? options.RunSeconds : options.Speed) = number;
            }
        } else {
            error = "unknown argument: " + arg;
            return false;
        }
    }
    return true;
}

std::string ScreenText(TMachine& m) {
    std::string text;
    for (int row = 0; row < 30; ++row) {
        std::string line;
        for (int col = 0; col < 78; ++col) {
            uint8_t c = m.Ram[uint16_t(VideoStart + row * 78 + col)];
            line += (c >= 0x20 && c <= 0x7E) ? char(c) : ' ';
        }
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + '\n';
    }
    return text;
}

THeadlessResult RunHeadless(const THeadlessOptions& options) {
    THeadlessResult result;
    auto machine = std::make_unique<TMachine>();
    TMachine& m = *machine;

    std::array<uint8_t, ImageSize> rom{}, font{};
    std::span<const uint8_t> romImage = RomResource(), fontImage = FontResource();
    std::string error;
    if (!options.RomPath.empty()) {
        if (!LoadImageFile(options.RomPath, rom, error)) {
            result.Errors.push_back(error);
            result.ExitStatus = 2;
            return result;
        }
        romImage = rom;
    }
    if (!options.FontPath.empty()) {
        if (!LoadImageFile(options.FontPath, font, error)) {
            result.Errors.push_back(error);
            result.ExitStatus = 2;
            return result;
        }
        fontImage = font;
    }
    TKeyScript script;
    int64_t keyStart = int64_t(KeyStartSeconds * 1e9) / TickNs;
    if (!ParseKeyScript(options.Keys, keyStart, TickNs, script, error)) {
        result.Errors.push_back(error);
        result.ExitStatus = 2;
        return result;
    }

    THeadlessHost host;
    TPacing pacing;
    host.Pacing = &pacing;
    host.Tapes.assign(options.Tapes.begin(), options.Tapes.end());
    m.Host = &host;
    StartUp(m, pacing, fontImage, romImage, 0);
    pacing.SpeedFactor = options.Speed;

    int64_t lastTick = std::max(script.EndTick, keyStart) + int64_t(options.RunSeconds * 1e9 / TickNs);
    bool reached = false;
    for (int64_t tick = 0; tick < lastTick; ++tick) {
        host.NowNs = (tick + 1) * TickNs; // the first tick comes 20 ms after start-up
        host.Down.fill(false);
        for (const TKeyEvent& e : script.Events)
            if (tick >= e.Tick && tick < e.Tick + e.Ticks) host.Down[e.VirtualKey] = true;
        try {
            Timer1Timer(m, pacing, host);
        } catch (const TInOutError& e) { result.Errors.push_back(e.what()); }
        result.Ticks = tick + 1;
        if (options.Until && tick >= script.EndTick &&
            ScreenText(m).find(*options.Until) != std::string::npos) {
            reached = true;
            break;
        }
    }
    result.Screen = ScreenText(m);
    result.Beeps = host.Beeps;
    if (options.Until && !reached) result.ExitStatus = 1;
    if (!options.Screenshot.empty() && !WritePng(options.Screenshot, m)) {
        result.Errors.push_back(options.Screenshot + ": cannot write the screenshot");
        result.ExitStatus = 2;
    }
    if (options.Inspect) options.Inspect(m);
    return result;
}

} // namespace qel
