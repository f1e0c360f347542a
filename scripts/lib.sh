# What the scripts share; sourced, never run. Sets `here`, the checkout's root.
#   lumo_deps PACKAGE...                      install the Debian packages missing
#   lumo_build DIR [CMAKE-OPTION...] [-- TARGET...]
#                                             configure and build DIR under the checkout
# A build says what it is doing on standard error, a line per step (one line
# rewritten in place on a terminal), and nothing when there is nothing to build;
# a failed step shows the whole log. LUMO_JOBS sets how many steps run at once.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

lumo_deps() { "$here/scripts/deps.sh" "$@" >/dev/null; }

# The build's own lines, cut to what a reader wants to know: the step and its file.
lumo_progress() {
  local line step at shown=0 tty=0 title=$1 marker=$2
  [ -t 2 ] && tty=1
  while IFS= read -r line; do
    [[ "$line" =~ ^\[\ *([0-9]+%|[0-9]+/[0-9]+)\]\ (.*)$ ]] || continue
    at=${BASH_REMATCH[1]} step=${BASH_REMATCH[2]}
    # The page's wrapper step runs every time; the build inside it shows its own.
    [[ "$step" == "Built target "* || "$step" == "Building the web page"* ||
       "$step" == "Re-checking globbed directories"* ]] && continue
    if [[ "$step" =~ ^Building\ [A-Z]+\ object\ (.*)CMakeFiles/[^/]+\.dir/(.*)\.o(bj)?$ ]]; then
      step="${BASH_REMATCH[1]}${BASH_REMATCH[2]}"
      # A source from another folder is named pc/web/__/__/tools/x.cpp: each __ goes up.
      while [[ "$step" =~ ^(.*/)?[^/_][^/]*/__/(.*)$ ]]; do step="${BASH_REMATCH[1]}${BASH_REMATCH[2]}"; done
      step="compiling $step"
    elif [[ "$step" =~ ^Linking\ [A-Z]+\ [a-z\ ]+\ (.*)$ ]]; then
      step="linking ${BASH_REMATCH[1]}"
    fi
    [ $shown -eq 1 ] || { echo "$title" >&2; : >"$marker"; }
    shown=1
    if [ $tty -eq 1 ]; then
      printf '\r\033[K  [%s] %s' "$at" "${step:0:70}" >&2
    else
      printf '  [%s] %s\n' "$at" "$step" >&2
    fi
  done
  [ $tty -eq 1 ] && [ $shown -eq 1 ] && printf '\r\033[K' >&2
  return 0
}

lumo_build() {
  local dir=$1 options=() targets=() target start=$SECONDS
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  for target in "$@"; do targets+=(--target "$target"); done
  local name=${dir#"$here"/}
  mkdir -p "$dir"
  local log=$dir/build.log marker=$dir/build.steps
  rm -f "$marker"
  [ -f "$dir/CMakeCache.txt" ] || echo "Configuring $name (once) ..." >&2
  if ! cmake -S "$here" -B "$dir" "${options[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    echo "Configuring $name failed (the log: $log)." >&2
    return 1
  fi
  local status=0
  cmake --build "$dir" "${targets[@]}" -j"${LUMO_JOBS:-$(nproc)}" 2>&1 |
    tee -a "$log" | lumo_progress "Building ${*:-everything} in $name ..." "$marker" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "Building $name failed (the log: $log)." >&2
    return "$status"
  fi
  [ ! -f "$marker" ] || echo "Built in $((SECONDS - start)) s." >&2
}
