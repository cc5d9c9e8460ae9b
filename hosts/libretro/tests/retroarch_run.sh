#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Debian's RetroArch runs the core under Xvfb (null audio, configs and homes of their own, the core and its
# .info in a cores folder of their own, so RetroArch reads what the core claims), three ways:
#   1. the test card (its cursor moves every frame) for a fixed number of frames, with a screenshot of
#      the core's own frame at the end; qel-headless runs the same ticks with the same keys and writes its
#      screenshot. Both PNGs are decoded to pixels and must be equal.
#   2. run-ahead, by one frame and by two with the second instance: the frame shown at frame 400 must be
#      the plain run's frame 401 or 402 (the game started by load-and-run through every state load).
#   3. netplay: a host and a client on 127.0.0.1, each on an X server of its own, with the keyboard as
#      the port's device (shared); keys typed on the host's window and then on the client's must reach
#      both machines, and both must show the same screen within a second of each other. The screens are
#      read through RetroArch's network command interface (READ_CORE_MEMORY of the screen memory).
# Nothing reaches beyond 127.0.0.1: no lobby announcement, no NAT traversal, no core list download.
# Arguments: RETROARCH CORE QEL_HEADLESS EXAMPLES_DIR WORK_DIR
set -u
retroarch=$1 core=$(realpath "$2") headless=$(realpath "$3") examples=$(realpath "$4") work=$(realpath "$5")
info=$(dirname "$core")/qel_libretro.info
fail() {
    echo "FAIL: $*"
    exit 1
}
[ -f "$info" ] || fail "no $info beside the core"

tmp=$(mktemp -d "$work/retroarch-run.XXXXXX") || exit 1
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/cores" "$tmp/saves" "$tmp/states" "$tmp/system"
cp "$core" "$info" "$tmp/cores/"
core=$tmp/cores/$(basename "$core")
cat >"$tmp/base.cfg" <<EOF
audio_driver = "null"
audio_enable = "false"
audio_sync = "false"
video_driver = "gl"
video_vsync = "false"
video_fullscreen = "false"
video_gpu_screenshot = "false"
video_font_enable = "false"
pause_nonactive = "false"
history_list_enable = "false"
libretro_log_level = "1"
config_save_on_exit = "false"
input_joypad_driver = "null"
savefile_directory = "$tmp/saves"
savestate_directory = "$tmp/states"
system_directory = "$tmp/system"
screenshot_directory = "$tmp"
libretro_directory = "$tmp/cores"
libretro_info_path = "$tmp/cores"
netplay_public_announce = "false"
netplay_nat_traversal = "false"
core_updater_buildbot_cores_url = ""
EOF

# A config of its own: the base and the lines given.
config() {
    local name=$1
    shift
    cp "$tmp/base.cfg" "$tmp/$name.cfg"
    printf '%s\n' "$@" >>"$tmp/$name.cfg"
    mkdir -p "$tmp/home-$name"
}

# RetroArch for a number of frames of a game, with a screenshot of the last: NAME FRAMES GAME [CFG LINES].
run_frames() {
    local name=$1 frames=$2 game=$3
    shift 3
    config "$name" "$@"
    # RetroArch 1.14 itself now and then dies at start-up on a loaded machine (its second instance of a
    # run-ahead most of all): such a run, which never reached the core's frames, is tried once more.
    for attempt in 1 2; do
        HOME=$tmp/home-$name XDG_CONFIG_HOME=$tmp/home-$name timeout 180 xvfb-run -a -s "-screen 0 640x480x24" \
            "$retroarch" --config="$tmp/$name.cfg" -L "$core" "$game" --max-frames="$frames" --max-frames-ss \
            --max-frames-ss-path="$tmp/$name.png" --verbose >"$tmp/$name.log" 2>&1
        [ -s "$tmp/$name.png" ] && break
        echo "RetroArch ($name) wrote no screenshot on attempt $attempt" >&2
    done
    [ -s "$tmp/$name.png" ] || { cat "$tmp/$name.log"; fail "RetroArch ($name) wrote no screenshot"; }
}

pixels() { convert "$1" -depth 8 rgb:- | md5sum | cut -d' ' -f1; }

# ---- 1. A plain run against qel-headless ----

# The core types load-and-run from its start, "<wait 300ms>I<Enter>G<start><Enter>", and runs tick k at
# k x 20 ms; qel-headless's script starts at 240 ms and its tick k sees the keys due by (k - 1) x 20 ms, so
# the same keys from "<wait 40ms>". Its script has settled at tick 78, and --run 4.48 adds 224 ticks;
# its screenshot shows the moment its run ended, the frame its next tick would draw: the 303rd.
frames=303
run=4.48
game=$examples/testcard.rkp
start=$(od -An -tx1 -N2 "$game" | tr -d ' \n' | tr a-f A-F)
run_frames plain $frames "$game"
grep -q "unloaded after $frames ticks" "$tmp/plain.log" ||
    { cat "$tmp/plain.log"; fail "RetroArch did not run the core for $frames ticks"; }
"$headless" --tape "$game" --keys "<wait 40ms>I<Enter>G$start<Enter>" --run $run --screenshot "$tmp/headless.png" ||
    fail "qel-headless failed"
size() { identify -format '%wx%h' "$1"; }
[ "$(size "$tmp/plain.png")" = 480x310 ] || fail "RetroArch's screenshot is $(size "$tmp/plain.png"), not 480x310"
convert "$tmp/plain.png" -depth 8 rgb:"$tmp/retroarch.rgb" || fail "cannot decode RetroArch's screenshot"
convert "$tmp/headless.png" -depth 8 rgb:"$tmp/headless.rgb" || fail "cannot decode qel-headless's screenshot"
if ! cmp -s "$tmp/retroarch.rgb" "$tmp/headless.rgb"; then
    differing=$(cmp -l "$tmp/retroarch.rgb" "$tmp/headless.rgb" | wc -l)
    fail "RetroArch's frame $frames differs from qel-headless's in $differing bytes"
fi
# A frame with something on it, not two blank pictures.
[ "$(convert "$tmp/headless.png" -format '%k' info:)" -gt 1 ] || fail "the frame is blank"
echo "RetroArch ran $frames frames of the core; its screenshot equals qel-headless's, pixel for pixel"

# ---- 2. Run-ahead ----

run_frames plain401 401 "$game" &
run_frames plain402 402 "$game" &
run_frames ahead1 400 "$game" 'run_ahead_enabled = "true"' 'run_ahead_frames = "1"' \
    'run_ahead_secondary_instance = "false"' &
run_frames ahead2 400 "$game" 'run_ahead_enabled = "true"' 'run_ahead_frames = "2"' \
    'run_ahead_secondary_instance = "true"' &
wait
for name in ahead1 ahead2; do
    ! grep -i "run-ahead unavailable\|runahead.*disabled" "$tmp/$name.log" ||
        fail "RetroArch did not run ahead ($name)"
    # The machine's own clock is part of its state: the core ran 400 ticks of the game, however often
    # RetroArch loaded a state and ran frames again.
    grep -q "unloaded after 400 ticks" "$tmp/$name.log" ||
        { cat "$tmp/$name.log"; fail "the core's clock in $name is not at tick 400"; }
done
[ "$(pixels "$tmp/plain401.png")" != "$(pixels "$tmp/plain402.png")" ] || fail "frames 401 and 402 are the same"
[ "$(pixels "$tmp/ahead1.png")" = "$(pixels "$tmp/plain401.png")" ] ||
    fail "run-ahead by one frame does not show the plain run's frame 401"
[ "$(pixels "$tmp/ahead2.png")" = "$(pixels "$tmp/plain402.png")" ] ||
    fail "run-ahead by two frames (second instance) does not show the plain run's frame 402"
echo "run-ahead by 1 frame and by 2 (second instance) showed the plain run's frames 401 and 402"

# ---- 3. Netplay ----

# Free ports: the netplay's (TCP) and the two command interfaces' (UDP).
read -r netport hostcmd clientcmd < <(python3 -c '
import socket
t = socket.socket(); t.bind(("127.0.0.1", 0))
u = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(2)]
for s in u: s.bind(("127.0.0.1", 0))
print(t.getsockname()[1], *[s.getsockname()[1] for s in u])')

# The screens of the instances at these command ports, read from their screen memory. "screens PORT": the screen as text. "screens --until TEXT PORT...": polls every instance until
# each shows the text (at most 10 s), and prints the milliseconds between the first and the last to show it.
screens() {
    python3 - "$@" <<'EOF'
import socket, sys, time
def screen(port):
    # One request for each block of the core's memory map (aligned powers of two), all sent at once:
    # RetroArch answers them within one frame.
    start, end, blocks = 0x76D0, 0x76D0 + 78 * 30, []
    while start < end:
        size = start & -start
        while start + size > end:
            size //= 2
        blocks.append((start, size))
        start += size
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(1)
    data = {}
    try:
        for address, size in blocks:
            s.sendto(b"READ_CORE_MEMORY %x %d" % (address, size), ("127.0.0.1", port))
        for _ in blocks:
            reply = s.recv(65536).decode().split()
            data[int(reply[1], 16)] = bytes(int(x, 16) for x in reply[2:])
        memory = b"".join(data[address] for address, _ in blocks)
    except (OSError, ValueError, KeyError, IndexError):
        return ""
    return "\n".join("".join(chr(c) if 32 <= c < 127 else " " for c in memory[78 * r:78 * r + 78]).rstrip()
                     for r in range(30))
if sys.argv[1] != "--until":
    print(screen(int(sys.argv[1])))
    sys.exit(0)
text, ports = sys.argv[2], [int(p) for p in sys.argv[3:]]
seen, end = {}, time.monotonic() + 10
while len(seen) < len(ports) and time.monotonic() < end:
    for port in ports:
        if port not in seen and text in screen(port):
            seen[port] = time.monotonic()
    time.sleep(0.01)
if len(seen) < len(ports):
    sys.exit(1)
print(round((max(seen.values()) - min(seen.values())) * 1000))
EOF
}

# An X server of its own for each instance, so keys typed go to one instance alone.
xserver() {
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/$1.display" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$tmp/$1.display" ] && return
        sleep 0.1
    done
    fail "Xvfb did not start for the $1"
}

# Waits up to 60 s for the pattern in the file.
await() {
    for _ in $(seq 600); do
        grep -qs "$2" "$1" && return 0
        sleep 0.1
    done
    cat "$1"
    fail "$3"
}

# Types the keys into the instance's window, each held for 200 ms (ten frames: a frame the frontend
# spends waiting for the other side must not swallow a key; the monitor repeats only after 500 ms).
type_keys() {
    local display=$1
    shift
    local window
    window=$(DISPLAY=:$display xdotool search --sync --onlyvisible --class retroarch | head -1)
    DISPLAY=:$display xdotool windowfocus --sync "$window" || fail "cannot focus RetroArch's window"
    for key in "$@"; do
        DISPLAY=:$display xdotool keydown "$key"
        sleep 0.2
        DISPLAY=:$display xdotool keyup "$key"
        sleep 0.15
    done
}

# The keyboard is port 1's device (--device=1:3, "Keyboard only"), so RetroArch carries it; the client
# asks for port 1 and shares it with the host (digital inputs joined by OR). The input reaches the machine
# three frames after it was read, on both sides; the two compare their states' checksums every 25 frames
# (half a second) and only report a mismatch (a negative interval), so that no resync hides one.
netplay() {
    local role=$1 cmd=$2
    shift 2
    config "$role" 'network_cmd_enable = "true"' "network_cmd_port = \"$cmd\"" 'input_auto_game_focus = "1"' \
        'vrr_runloop_enable = "true"' \
        "netplay_nickname = \"$role\"" 'netplay_share_digital = "1"' 'netplay_request_device_p1 = "true"' \
        'netplay_check_frames = "-25"' 'netplay_input_latency_frames_min = "3"'
    DISPLAY=:$(cat "$tmp/$role.display") HOME=$tmp/home-$role XDG_CONFIG_HOME=$tmp/home-$role \
        timeout 180 "$retroarch" --config="$tmp/$role.cfg" -L "$core" "$examples/hello.rkp" --device=1:3 "$@" \
        --verbose >"$tmp/$role.log" 2>&1 &
    pids+=($!)
}

xserver host
xserver client
netplay host "$hostcmd" --host --port="$netport"
await "$tmp/host.log" "You have joined as player 1" "the netplay host did not start"
netplay client "$clientcmd" --connect=127.0.0.1 --port="$netport"
await "$tmp/client.log" "You have joined as player 1" "the client did not join as a player on port 1"
screens --until "USER MEMORY ENDS" "$hostcmd" "$clientcmd" >/dev/null ||
    fail "the game did not run on both machines"

type_keys "$(cat "$tmp/host.display")" 1 2 3
sleep 0.5
type_keys "$(cat "$tmp/client.display")" 4 5 6
# Both machines have the six digits, the host's three and the client's three, and show them within a
# second of each other; then their screens are the same.
apart=$(screens --until "> 123456" "$hostcmd" "$clientcmd") || {
    screens "$hostcmd"
    screens "$clientcmd"
    tail -n 8 "$tmp/host.log" "$tmp/client.log"
    fail "the machines did not both get the keys of both sides"
}
[ "$apart" -le 1000 ] || fail "the host and the client showed the keys $apart ms apart"
sleep 0.5
[ "$(screens "$hostcmd")" = "$(screens "$clientcmd")" ] ||
    { screens "$hostcmd"; screens "$clientcmd"; fail "the host's and the client's screens differ"; }
! grep -i "mismatch\|desync" "$tmp/host.log" "$tmp/client.log" || fail "the host and the client parted ways"
echo "netplay: keys typed on the host and on the client reached both machines ${apart} ms apart; their screens are the same"
