#!/usr/bin/env bash
# Makes docs/live-view.png: `varnel live` on the virtual camera in an X server
# of its own (Xvfb), the kit's own window captured from the screen.
# Usage: scripts/live-view-picture.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
out=${1:-docs/live-view.png}

bash scripts/install-deps.sh >/dev/null
[[ -x build/release/bin/varnel ]] || bash scripts/build.sh release >/dev/null

# A display of our own: Xvfb tells its number through -displayfd.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r number <"$fifo"
export DISPLAY=":$number"

# A colour camera in sensor mode 1 (640 x 480), shown for three seconds; the
# picture is taken while it runs.
QEL_SIM_CAMERAS='type=1,fps=30' build/release/bin/varnel live 0 --mode 1 --seconds 3 &
live=$!
sleep 1.5
window=$(xwininfo -root -tree | awk '/"live view"/ {print $1; exit}')
[[ -n "$window" ]] || { echo "live-view-picture: no live-view window found" >&2; exit 1; }
read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 640x480 -i "$DISPLAY+$x,$y" -frames:v 1 "$out"
wait "$live"
echo "live-view-picture: wrote $out"
