# Progress reporting for slow commands. Sourced by ./dev.

# step TITLE COMMAND...: runs a command quietly, with a dot every few seconds, and shows the end of
# its output only if it fails.
step() {
  local title=$1 log started=$SECONDS dotted=$SECONDS
  shift
  log=$(mktemp)
  printf '%s ' "$title" >&2
  "$@" >"$log" 2>&1 </dev/null &
  local job=$!
  while kill -0 "$job" 2>/dev/null; do
    sleep 0.1
    ((SECONDS - dotted < 3)) || { printf . >&2 && dotted=$SECONDS; }
  done
  if wait "$job"; then
    echo " done ($((SECONDS - started)) s)" >&2
    rm "$log"
  else
    echo " FAILED; the whole output is in $log" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
}
