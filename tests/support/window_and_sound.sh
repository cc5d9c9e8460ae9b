# SPDX-License-Identifier: MIT
# Shared by the scripts that run the window under a virtual X server or play into a private PulseAudio
# server (sourced, not run): finding qel's window, and a null sink that renders in small blocks.

# Prints the id of qel's window once it is there (up to 30 s: a loaded machine starts it slowly); fails
# when none appears.
find_qel_window() {
    local win
    for _ in $(seq 300); do
        win=$(xdotool search --name "^(Form1|QEL .*)$" 2>/dev/null | head -n1)
        [[ -n $win ]] && { echo "$win"; return 0; }
        sleep 0.1
    done
    return 1
}

# Starts a PulseAudio server of the caller's own in $dir (PULSE_SERVER must point at $dir/pulse/native)
# with a null sink qel_null, for at most LIMIT seconds; sets $server and $keeper to the PIDs to kill.
# With no low-latency client the null sink renders in blocks of up to 2 s, so a new stream would wait
# that long for its first samples to be taken; a silent 20 ms stream ($keeper) keeps it running in small
# blocks, as a sound card does. Fails when the server does not start or the sink does not settle.
start_null_sink() {
    local limit=$1 latency
    timeout "$limit" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        --disable-shm=yes --log-target=stderr \
        -L "module-native-protocol-unix auth-anonymous=1" \
        -L "module-null-sink sink_name=qel_null rate=48000 channels=1" 2>"$dir/pulseaudio.log" &
    server=$!
    for _ in $(seq 100); do
        if timeout 2 pactl info >/dev/null 2>&1; then
            timeout "$limit" pacat --latency-msec=20 --format=s16le --rate=48000 --channels=1 /dev/zero &
            keeper=$!
            for _ in $(seq 50); do # until the block in progress is done and the sink runs at 5 ms
                latency=$(pactl list sinks 2>/dev/null | sed -n 's/^\s*Latency: \([0-9]*\) usec.*/\1/p') || true
                [[ -n "$latency" && "$latency" -lt 100000 ]] && return 0
                sleep 0.1
            done
            echo "the null sink did not settle to a short latency"
            return 1
        fi
        sleep 0.1
    done
    echo "the PulseAudio server did not start"
    cat "$dir/pulseaudio.log"
    return 1
}

# Makes $dir, a folder of the run's own for the settings, the data and the sound server, removed at exit
# with the server it ran ($server, $keeper); points HOME, the XDG folders and PULSE_SERVER into it.
start_private_run() {
    dir=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
    server="" keeper=""
    trap end_private_run EXIT
    export XDG_RUNTIME_DIR=$dir HOME=$dir XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data
    export PULSE_SERVER=unix:$dir/pulse/native
    unset DBUS_SESSION_BUS_ADDRESS
}

end_private_run() {
    [[ -n "$keeper" ]] && kill "$keeper" 2>/dev/null
    [[ -n "$server" ]] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$dir"
}
