# shellcheck shell=bash
# Sourced by scripts that drive the application's window as a user would: a
# private Xvfb (no window manager) and xdotool.
#   start_private_display      starts Xvfb on a free display and exports DISPLAY
#   stop_private_display
#   window_named TITLE         waits up to 30 s for a visible window; prints its id
#   click WINDOW CONTROL [BUTTON]
#                              clicks one of the main window's controls (below)
#   hover WINDOW CONTROL [ROWS]
#                              rests the mouse on a control, or that many rows below it
#   shoot WINDOW FILE          saves the window as a PNG
#   rows_digest WINDOW         a digest of the device list's first rows, which
#                              changes when modules are listed

private_display_pid=

start_private_display() {
  local display_file
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  private_display_pid=$!
  for _ in $(seq 200); do # Xvfb names its display within 10 s
    [ -s "$display_file" ] && break
    sleep 0.05
  done
  DISPLAY=":$(head -n1 "$display_file")"
  rm -f "$display_file"
  [ "$DISPLAY" != ":" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY
}

stop_private_display() {
  if [ -n "$private_display_pid" ]; then
    if kill "$private_display_pid" 2>/dev/null; then
      wait "$private_display_pid" 2>/dev/null || true
    fi
  fi
  private_display_pid=
}

window_named() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n1 | grep . && return
    sleep 0.1
  done
  echo "no window \"$1\" showed within 30 s" >&2
  return 1
}

# Where the main window's controls are, from its top left corner: the window has
# a fixed layout.
declare -A main_window_control=(
  [device-page]="40 12" [firmware-page]="150 12"
  [first-device]="60 86" [first-update-module]="60 205"
  [update-button]="368 58" [cancel-button]="514 58"
)

click() {
  local x y
  read -r x y <<<"${main_window_control[$2]}"
  xdotool mousemove --window "$1" "$x" "$y" click "${3:-1}"
  sleep 0.5
}

hover() {
  local x y
  read -r x y <<<"${main_window_control[$2]}"
  xdotool mousemove --window "$1" "$x" $((y + 17 * ${3:-0}))
}

shoot() {
  import -window "$1" "$2"
}

rows_digest() {
  import -window "$1" -crop 600x40+0+80 png:- | md5sum
}
