#!/bin/sh
# plot_render_test.sh RSVG_CONVERT LAUNCHER... -- PROGRAM
# The plot as a viewer meets it: rsvg-convert (librsvg) parses the SVG and
# renders it at the size the SVG gives, with a column for each pipe.
test_name=plot_render_test
. "$(dirname "$0")/cli_test_lib.sh"
rsvg=$1
shift
take_command "$@"
launcher=$cmd
shift $rest_shift
prog=$1
if [ ! -x "$rsvg" ]; then
  echo "plot_render_test: rsvg-convert not found (tools/setup.sh test installs librsvg2-bin)" >&2
  exit 1
fi
dir=$(mktemp -d /tmp/vm415k-plot-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT

# PNG width and height: big-endian words at bytes 16 and 20.
png_word() { od -An -tu1 -j "$2" -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}'; }

# name pipes-expected args...
render() {
  name=$1 columns=$2
  shift 2
  # shellcheck disable=SC2086
  $launcher "$prog" "$@" --plot "$dir/$name.svg" >/dev/null 2>&1 || { fail "$name: the run failed"; return; }
  if ! "$rsvg" -o "$dir/$name.png" "$dir/$name.svg" 2>"$dir/$name.err"; then
    fail "$name: rsvg-convert refused the SVG: $(cat "$dir/$name.err")"
    return
  fi
  width=$(sed -n 's/^<svg [^>]*width="\([0-9]*\)" height="\([0-9]*\)".*/\1/p' "$dir/$name.svg")
  height=$(sed -n 's/^<svg [^>]*width="\([0-9]*\)" height="\([0-9]*\)".*/\2/p' "$dir/$name.svg")
  [ "$(png_word "$dir/$name.png" 16)" = "$width" ] || fail "$name: rendered $(png_word "$dir/$name.png" 16) wide, the SVG says $width"
  [ "$(png_word "$dir/$name.png" 20)" = "$height" ] || fail "$name: rendered $(png_word "$dir/$name.png" 20) high, the SVG says $height"
  [ "$(grep -c '^<g id="pipe' "$dir/$name.svg")" -eq "$columns" ] || fail "$name: not $columns pipe columns"
  # A picture, not a blank page: a PNG of the plot is some kilobytes.
  [ "$(wc -c <"$dir/$name.png")" -gt 20000 ] || fail "$name: the PNG is only $(wc -c <"$dir/$name.png") bytes"
}

render linear 1 --frames 60
render wdr_pipes 2 --mode wdr --frames 40 --pipe 0,2 --fps-at 20:15
render long_run 4 --frames 5000 --pipe 0,1,2,3 --scene ramp:1:50

finish "all plots rendered"
