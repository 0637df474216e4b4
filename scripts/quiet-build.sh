#!/usr/bin/env bash
# Configures and builds DIR with its output kept in DIR/build.log: nothing is
# printed when the build is up to date, one progress line while something is
# built (kept on one line on a terminal), and the whole log when it fails.
#
#   scripts/quiet-build.sh DIR [CMAKE_CONFIGURE_ARGS...] [-- BUILD_ARGS...]
#
# DIR is configured with CMAKE_CONFIGURE_ARGS first when it has not been,
# or when they differ from those of its last configuration; otherwise the
# build itself configures again when a CMakeLists.txt changed.
set -uo pipefail
dir=$1; shift
configure=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
[ $# -gt 0 ] && shift
build=("$@")

mkdir -p "$dir"
log=$dir/build.log
: >"$log"
fail() {
  cat "$log" >&2
  echo "build of $dir failed: the output above is also in $log" >&2
  exit 1
}
args_file=$dir/configure-args
args="${CC:-} ${CXX:-} ${configure[*]}"
if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$args_file" 2>/dev/null)" != "$args" ]; then
  rm -f "$args_file"
  cmake -S . -B "$dir" "${configure[@]}" >>"$log" 2>&1 || fail
  printf '%s' "$args" >"$args_file"
fi

start=$SECONDS
cmake --build "$dir" "${build[@]}" >>"$log" 2>&1 &
pid=$!
shown=0
on_terminal=0
[ -t 1 ] && on_terminal=1
percent() { grep -oE '^\[ *[0-9]+%\]' "$log" | tail -n 1 | tr -d '[] '; }
while kill -0 "$pid" 2>/dev/null; do
  if grep -qE '^\[ *[0-9]+%\] (Building|Linking)' "$log"; then
    if [ $on_terminal -eq 1 ]; then
      printf '\rbuilding %s: %s ' "$dir" "$(percent)"
      shown=1
    elif [ $shown -eq 0 ]; then
      echo "building $dir ..."
      shown=1
    fi
  fi
  sleep 1
done
wait "$pid"
status=$?
[ $shown -eq 1 ] && [ $on_terminal -eq 1 ] && printf '\r\033[K'
[ $status -eq 0 ] || { [ $shown -eq 1 ] && echo; fail; }
if [ $shown -eq 1 ]; then
  echo "built $dir in $((SECONDS - start)) s"
elif grep -qE '^\[ *[0-9]+%\] (Building|Linking)' "$log"; then
  # Built in less than the first look: still say so, briefly.
  echo "built $dir in $((SECONDS - start)) s"
fi
exit 0
