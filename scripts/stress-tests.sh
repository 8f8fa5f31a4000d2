#!/usr/bin/env bash
# Runs the whole test suite of a build made before (build/normal, or build/KIND for
# KIND sanitize or thread) N times, each run with twice as many jobs as cores, while
# one busy process per core runs beside it at the lowest priority. Tells how each run
# went, then how many runs passed and failed with the names of the tests that failed;
# exits 1 when a run failed. Each run's output is kept in build/KIND/stress/.
set -euo pipefail
usage() {
  echo "usage: $0 N [normal|sanitize|thread]" >&2
  exit 2
}
runs=${1:-}
kind=${2:-normal}
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || usage
case "$kind" in normal | sanitize | thread) ;; *) usage ;; esac
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/$kind"
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "no $kind build in $build: run scripts/build.sh $kind first" >&2
  exit 2
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1
select=()
# The thread build has only the threaded folders' tests, each labelled with its folder.
[ "$kind" = thread ] && select=(-L .)

cores=$(nproc)
load=()
stop_load() {
  for pid in "${load[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for ((core = 0; core < cores; ++core)); do
  nice -n 19 bash -c 'while :; do :; done' &
  load+=($!)
done

logs="$build/stress"
mkdir -p "$logs"
passed=0
failed=0
declare -A failures=()
for ((run = 1; run <= runs; ++run)); do
  log="$logs/run-$run.log"
  started=$SECONDS
  if (cd "$build" && ctest --output-on-failure -j "$((2 * cores))" --timeout 600 "${select[@]}") >"$log" 2>&1; then
    passed=$((passed + 1))
    echo "run $run of $runs: passed ($((SECONDS - started)) s)"
  else
    failed=$((failed + 1))
    # ctest lists them as "<tab>  12 - Suite.Name (Failed)" after this heading.
    names=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]\+ - \(.*\) ([^)]*)$/\1/p' "$log")
    [ -n "$names" ] || names="(no test named: see the log)"
    echo "run $run of $runs: FAILED ($((SECONDS - started)) s; $log):"
    while IFS= read -r name; do
      echo "  $name"
      failures[$name]=$((${failures[$name]:-0} + 1))
    done <<<"$names"
  fi
done

if [ "$failed" -gt 0 ]; then
  echo "Failed tests (runs failed in):"
  for name in "${!failures[@]}"; do echo "  $name (${failures[$name]})"; done | sort
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
