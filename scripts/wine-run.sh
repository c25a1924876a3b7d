#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine: `wine-run.sh prog.exe [args...]`.
# The windows preset uses it as the emulator of the cross-built tests, so CTest
# and test discovery call it for every test process.  `wine-run.sh --stop` ends
# the Wine server (with every Wine process of the prefix) and the display at
# once, instead of a minute after the last program.
#
# - The Wine prefix lives outside the checkout (~/.cache/varnel/wineprefix, or
#   WINEPREFIX when set); it is created on first use, once, even
#   when many tests start together.
# - Every program runs on one Xvfb display shared by all programs started while
#   it lives.  The display is started on demand and ends by itself about a
#   minute after its last client (Wine's desktop process, which outlives the
#   last program by a few seconds) has gone, so it lasts one test run.
# - One Wine server serves every program of the run and ends by itself a
#   minute after the last one.  Nothing that outlives the program (the server,
#   Wine's service and desktop processes, the display) keeps the caller's
#   output streams open, so the caller sees the program end when it ends.
# - Wine's debug channels are off, so the output is the program's own.  Its
#   standard output loses the carriage returns of text mode, so that the lists
#   which test discovery reads have plain line ends.
set -euo pipefail

if [ "$#" -lt 1 ]; then
  echo "usage: $0 program.exe [arguments...] | --stop" >&2
  exit 2
fi

cache=$HOME/.cache/varnel
mkdir -p "$cache"
export WINEPREFIX=${WINEPREFIX:-$cache/wineprefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
# No downloads of Mono or Gecko, no menu entries on the host.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# ---- The shared display --------------------------------------------------------

state=$cache/xvfb
mkdir -p "$state"

display_alive() {
  local n pid
  n=$(cat "$state/display" 2>/dev/null) || return 1
  pid=$(cat "$state/pid" 2>/dev/null) || return 1
  [ -n "$n" ] && [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ] &&
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Xvfb ]
}

start_display() {
  local fd_file=$state/displayfd n i
  rm -f "$fd_file"
  # Its own session, so that it survives the test that started it.
  setsid Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 -terminate 60 \
    3>"$fd_file" 9>&- </dev/null >/dev/null 2>"$state/log" &
  echo $! >"$state/pid"
  for i in $(seq 1 100); do
    # The number arrives in one write, when the display takes connections.
    n=$(tr -dc 0-9 <"$fd_file" 2>/dev/null || true)
    if [ -n "$n" ]; then
      echo "$n" >"$state/display"
      return 0
    fi
    kill -0 "$(cat "$state/pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "wine-run: Xvfb did not start:" >&2
  cat "$state/log" >&2
  exit 1
}

# The programs' temporary folder: in memory where the machine has /dev/shm
# (see the prefix's set-up below), one per prefix.  What the programs leave
# there (a test's files that Windows would not delete while they were open) is
# removed when the run ends.
temp=
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  temp=/dev/shm/varnel-wine-temp-$(id -u)-$(printf '%s' "$WINEPREFIX" | cksum | cut -d' ' -f1)
fi

exec 9>"$state/lock"
flock 9
if [ "$1" = --stop ]; then
  wineserver -k >/dev/null 2>&1 || true
  if display_alive; then kill "$(cat "$state/pid")"; fi
  if [ -n "$temp" ]; then
    rm -rf "$temp"
  else
    rm -rf "$WINEPREFIX/drive_c/users/$(id -un)/Temp/"*
  fi
  exit 0
fi
[ -z "$temp" ] || mkdir -p "$temp"
display_alive || start_display
export DISPLAY=:$(cat "$state/display")

# ---- The prefix ----------------------------------------------------------------

# A crash prints its backtrace on the standard error stream and ends the
# program, instead of waiting for someone to close the crash dialog.  Windows
# are not handed to a window manager (Xvfb has none): destroying a window that
# was on screen would otherwise wait about 2 s for one to answer.  The
# programs' temporary folder (TEMP and TMP, which Wine takes from the
# registry, not from this environment) is in memory when the machine has
# /dev/shm, as the Linux test runs' TMPDIR: recordings that the disk guard
# lets through then never depend on the free space of a shared disk.
setup="crash dialog off, unmanaged windows, temp ${temp:-in the prefix}"
if [ "$(cat "$WINEPREFIX/.varnel-setup" 2>/dev/null)" != "$setup" ]; then
  # (Without the lock: the Wine server that these start lives on.)
  { wineboot -i &&
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f &&
    if [ -n "$temp" ]; then
      wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "Z:${temp//\//\\}" /f &&
        wine reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "Z:${temp//\//\\}" /f
    else
      wine reg delete 'HKCU\Environment' /v TEMP /f; wine reg delete 'HKCU\Environment' /v TMP /f
      true
    fi; } \
    9>&- >/dev/null 2>&1 || { echo "wine-run: cannot set up $WINEPREFIX" >&2; exit 1; }
  echo "$setup" >"$WINEPREFIX/.varnel-setup"
fi
exec 9>&-

# ---- The Wine server ------------------------------------------------------------

# One server, with Wine's service processes, for the whole run: started here
# apart from every test, it ends by itself a minute after its last program
# (starting it when one runs already does nothing).  Without it, a server and
# its services would start and stop again around every test that runs alone.
setsid wineserver -p60 </dev/null >/dev/null 2>&1 || true

# ---- The program -----------------------------------------------------------------

# Wine's own processes that a program starts on demand (the desktop process,
# and the server's services when no server ran) inherit its standard error
# stream and outlive it by a second or more; CTest would wait for them as if
# the test still ran.  So the program writes its errors into a file, which a
# follower copies to this script's standard error stream as they come and
# stops copying when the program has ended.
errors=$(mktemp "$state/stderr.XXXXXX")
{ tail -s 0.02 --pid=$$ -f -c +1 "$errors" >&2; rm -f "$errors"; } </dev/null >/dev/null &

# The filter's pipe gets a descriptor of its own, closed for the program, so
# that a Wine server started by the program does not hold it open.
exec {out}> >(exec tr -d '\r')
exec wine "$@" >&"$out" {out}>&- 2>"$errors"
