// SPDX-License-Identifier: MIT
#include "hosts/qt/gamepad.h"

#include <SDL.h>

#include <algorithm>

namespace qel {

// Turns gamepads into virtual-key presses and releases. Each poll refreshes SDL's state, opens or
// closes pads as they come and go, reads every open pad into one common form, maps that to a set
// of keys and merges the sets. What the caller gets is the difference from the previous poll's
// set, so a held button is reported once when pressed and once when let go. Nothing happens when
// SDL failed to start.
constexpr uint8_t VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28, VkSpace = 0x20, VkEnter = 0x0D;

// Buttons 0 and 1 are fixed to Space and Enter, so table entries for them are ignored; the upper
// limit keeps the shift within 32 bits, and key 0 means unassigned. With Buttons = 5 (bits 0 and
// 2) and a table entry of 2 to 0x41, the result is 0x20 and 0x41.
std::set<uint8_t> PadKeys(const TPadInput& pad, const TPadButtons& buttons) {
    std::set<uint8_t> keys;
    if (pad.Up) keys.insert(VkUp);
    if (pad.Down) keys.insert(VkDown);
    if (pad.Left) keys.insert(VkLeft);
    if (pad.Right) keys.insert(VkRight);
    if (pad.Buttons & 1) keys.insert(VkSpace);
    if (pad.Buttons & 2) keys.insert(VkEnter);
    for (auto [button, key] : buttons)
        if (button >= 2 && button < 32 && (pad.Buttons >> button & 1) && key != 0) keys.insert(key);
    return keys;
}

// A pad: a game controller where SDL knows its layout (A, B, the d-pad where a player expects them),
// else a plain joystick (its hat, its first stick, its buttons in order).
struct TGamepads::TPad {
    SDL_GameController* Controller = nullptr;
    // Set for both kinds of pad. With a Controller it is borrowed from it, so only the Controller
    // is closed.
    SDL_Joystick* Joystick = nullptr;
    // SDL's instance id, which stays with the device while it is plugged in; device indexes shift
    // as others come and go.
    SDL_JoystickID Id = -1;
};

namespace {

TPadInput ReadController(SDL_GameController* c) {
    TPadInput in;
    auto held = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
    int x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    int y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    // SDL's y axis grows downwards, so up is negative. A stick exactly at the threshold still
    // counts as centred.
    in.Up = held(SDL_CONTROLLER_BUTTON_DPAD_UP) || y < -StickThreshold;
    in.Down = held(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || y > StickThreshold;
    in.Left = held(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -StickThreshold;
    in.Right = held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > StickThreshold;
    // Buttons in SDL's order: A, B, X, Y, Back, Guide, Start, the sticks, the shoulders.
    for (int b = SDL_CONTROLLER_BUTTON_A; b <= SDL_CONTROLLER_BUTTON_RIGHTSHOULDER; ++b)
        if (held(SDL_GameControllerButton(b))) in.Buttons |= 1u << b;
    return in;
}

TPadInput ReadJoystick(SDL_Joystick* j) {
    TPadInput in;
    // A missing hat or axis reads as 0, which is centred.
    uint8_t hat = SDL_JoystickNumHats(j) > 0 ? SDL_JoystickGetHat(j, 0) : 0;
    int x = SDL_JoystickNumAxes(j) > 0 ? SDL_JoystickGetAxis(j, 0) : 0;
    int y = SDL_JoystickNumAxes(j) > 1 ? SDL_JoystickGetAxis(j, 1) : 0;
    in.Up = (hat & SDL_HAT_UP) || y < -StickThreshold;
    in.Down = (hat & SDL_HAT_DOWN) || y > StickThreshold;
    in.Left = (hat & SDL_HAT_LEFT) || x < -StickThreshold;
    in.Right = (hat & SDL_HAT_RIGHT) || x > StickThreshold;
    for (int b = 0; b < std::min(32, SDL_JoystickNumButtons(j)); ++b)
        if (SDL_JoystickGetButton(j, b)) in.Buttons |= 1u << b;
    return in;
}

} // namespace

TGamepads::TGamepads() {
    // SDL reads the pads itself; it neither opens a window nor installs its signal handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The hints come first because SDL reads them as the subsystem starts.
    Started = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    if (!Started) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) Open(i);
}

TGamepads::~TGamepads() {
    for (TPad* pad : Pads) {
        if (pad->Controller)
            SDL_GameControllerClose(pad->Controller);
        else if (pad->Joystick)
            SDL_JoystickClose(pad->Joystick);
        delete pad;
    }
    // Pads must be closed before the subsystem that owns them shuts down.
    if (Started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

void TGamepads::Open(int deviceIndex) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // Poll offers every device again on a rescan, so one already open is skipped here.
    if (std::any_of(Pads.begin(), Pads.end(), [id](const TPad* p) { return p->Id == id; })) return;
    auto* pad = new TPad;
    if (SDL_IsGameController(deviceIndex)) pad->Controller = SDL_GameControllerOpen(deviceIndex);
    pad->Joystick =
        pad->Controller ? SDL_GameControllerGetJoystick(pad->Controller) : SDL_JoystickOpen(deviceIndex);
    if (!pad->Joystick) {
        delete pad;
        return;
    }
    pad->Id = SDL_JoystickInstanceID(pad->Joystick);
    Pads.push_back(pad);
}

void TGamepads::CloseGone() {
    // The index moves on only past a pad that stays, since erasing shifts the next one into its
    // place.
    for (size_t i = 0; i < Pads.size();) {
        TPad* pad = Pads[i];
        if (SDL_JoystickGetAttached(pad->Joystick)) {
            ++i;
            continue;
        }
        if (pad->Controller)
            SDL_GameControllerClose(pad->Controller);
        else
            SDL_JoystickClose(pad->Joystick);
        delete pad;
        Pads.erase(Pads.begin() + std::ptrdiff_t(i));
    }
}

TGamepads::TChanges TGamepads::Poll(const TPadButtons& buttons) {
    TChanges changes;
    if (!Started) return changes;
    SDL_JoystickUpdate();
    SDL_Event event;
    bool plugged = false;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_JOYDEVICEADDED, SDL_CONTROLLERDEVICEREMAPPED) > 0)
        plugged = true;
    // This must follow the loop above, or the plug events would be thrown away unseen.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); // the button events: the state is read below
    // Rescanning when nothing changed does no harm: attached pads stay open and known ids are
    // skipped.
    if (plugged || int(Pads.size()) != SDL_NumJoysticks()) {
        CloseGone();
        for (int i = 0; i < SDL_NumJoysticks(); ++i) Open(i);
    }
    std::set<uint8_t> now;
    for (TPad* pad : Pads) {
        TPadInput in = pad->Controller ? ReadController(pad->Controller) : ReadJoystick(pad->Joystick);
        std::set<uint8_t> keys = PadKeys(in, buttons);
        now.insert(keys.begin(), keys.end());
    }
    // Both sets are sorted, as set_difference needs. If Held is {0x20, 0x25} and now is {0x0D,
    // 0x25}, Down gets 0x0D and Up gets 0x20. An unplugged pad's keys drop out of now, so they are
    // released too, unless another pad holds them.
    std::set_difference(now.begin(), now.end(), Held.begin(), Held.end(), std::back_inserter(changes.Down));
    std::set_difference(Held.begin(), Held.end(), now.begin(), now.end(), std::back_inserter(changes.Up));
    Held = std::move(now);
    return changes;
}

} // namespace qel
