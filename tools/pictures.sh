#!/bin/sh
# The README's pictures, made by q7sim itself (make pictures), so that they
# show what the program draws today.
#
#   tools/pictures.sh Q7SIM DIR    write DIR/command0.png, DIR/passthrough.png,
#                                  DIR/spectrum.png, and DIR/scope.txt (the
#                                  scope as tmux shows it; needs tmux)
#
# The runs are in virtual time and give the same pictures every time on one
# machine (the fonts are the machine's); the scope runs in real time at a
# terminal tmux makes, so its text changes a little from run to run.
# Q7_PICTURES_NO_SCOPE=1 leaves the scope out (the tests do).
set -eu

[ $# -eq 2 ] || { echo "usage: tools/pictures.sh Q7SIM DIR" >&2; exit 2; }
q7sim=$1
dir=$2
mkdir -p "$dir"

# Command 0 on eight channels for a second, the held levels after it.
"$q7sim" --keys '<enter>0<wait 1><space><wait 0.5><esc>' --plot "$dir/command0.png" >/dev/null
# The pass-through of three sources on a 10 V converter: DAC lanes and the
# ADC lanes that fed them, scaled in volts.
"$q7sim" --keys '<bs>3<enter>1<wait 1><space><wait 0.3><esc>' \
    --adc 1=sine:50:8000 --adc 2=triangle:20:12000 --adc 3=noise:3000 --seed 7 \
    --full-scale 10 --plot "$dir/passthrough.png" >/dev/null
# Ten seconds of command 0 on four channels: long enough that channel 2's
# table of 7.5 periods shows as the comb of lines it is.
"$q7sim" --keys '<bs>4<enter>0<wait 10><space><wait 0.2><esc>' \
    --spectrum "$dir/spectrum.png" >/dev/null

# The scope, in a terminal of 100 x 34 that tmux keeps.
if [ -n "${Q7_PICTURES_NO_SCOPE:-}" ]; then
    :
elif command -v tmux >/dev/null 2>&1; then
    sock=$(mktemp -u /tmp/q7pictures.XXXXXX)
    tmux -S "$sock" -f /dev/null new-session -d -x 100 -y 34 -s pictures \
        "$q7sim --real-time --scope --keys '<bs>3<enter>0<wait 3><space><wait 0.2><esc>'; sleep 30"
    sleep 2
    tmux -S "$sock" capture-pane -p -t pictures | sed -e 's/ *$//' >"$dir/scope.txt"
    tmux -S "$sock" kill-server
else
    echo "tools/pictures.sh: no tmux: $dir/scope.txt not made" >&2
fi
