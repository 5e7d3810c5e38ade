#!/usr/bin/env bash
# The hardening legs of the test run: every native test under AddressSanitizer
# and UBSan, the shared library and its C hosts sanitized by clang too,
# every native test as a 32-bit build (when g++-multilib is there), a
# fixed-seed run of libFuzzer per fuzz target in a clang build, and
# valgrind's leak check over the tests that drive whole runs.
#
# Called by scripts/test-all.sh after the normal build. Environment:
#   NSEQ_BUILD_PREFIX   prefix of the build folders (default "build-")
#   NSEQ_NATIVE_BUILD   the normal build whose tests valgrind runs
#                       (default "build"; built here when it is not)
#   NSEQ_FUZZ_SECONDS   seconds of fuzzing per target at most (default 60)
#   NSEQ_FUZZ_SEED      libFuzzer's seed (default 1: every run tries the
#                       same inputs, so a run that passed here passes on
#                       any machine; 0 for a fresh seed each run)
#   NSEQ_FUZZ_RUNS      inputs per target (default 20000; -1 for no limit)
#   NSEQ_JOBS           parallel build and test jobs (default: nproc)
#   NSEQ_SKIP           space-separated legs to leave out:
#                       sanitize clang-sanitize m32 fuzz valgrind
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="${NSEQ_JOBS:-$(nproc)}"
prefix="${NSEQ_BUILD_PREFIX:-build-}"
native="${NSEQ_NATIVE_BUILD:-build}"
fuzz_seconds="${NSEQ_FUZZ_SECONDS:-60}"
fuzz_seed="${NSEQ_FUZZ_SEED:-1}"
fuzz_runs="${NSEQ_FUZZ_RUNS:-20000}"
skip=" ${NSEQ_SKIP:-} "
failed=()

leg() { [[ "$skip" != *" $1 "* ]]; }

# The sanitized builds: -O1 and line tables only, as sanitizers are usually
# run, at half the build time of -O2 -g; assertions stay on.
sanitized=(-DNSEQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
           "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1")

# build DIR CMAKE-ARGS... [-- BUILD-ARGS...]: configures and builds quietly,
# showing the log only when it fails.
build() {
  local dir=$1 log
  shift
  local configure=() make=()
  while [ "$#" -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
  [ "$#" -gt 0 ] && shift
  make=("$@")
  mkdir -p "$dir"
  log="$dir/hardening-build.log"
  if ! { cmake -S . -B "$dir" "${configure[@]}" &&
         cmake --build "$dir" -j"$jobs" "${make[@]}"; } > "$log" 2>&1; then
    tail -60 "$log"
    echo "test-hardening.sh: the build in $dir failed (log: $log)" >&2
    exit 1
  fi
}
started=$SECONDS
stamp() { echo "   ($(( SECONDS - started )) s so far)"; }

# -- AddressSanitizer + UBSan ------------------------------------------------
if leg sanitize; then
  echo "== sanitizers: every native test under ASan and UBSan"
  dir="${prefix}sanitize"
  # Without -Werror: GCC's -Wmaybe-uninitialized gives false alarms inside
  # libstdc++ under the sanitizers; the normal build holds the warnings.
  build "$dir" "${sanitized[@]}" -DNSEQ_WERROR=OFF
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" || failed+=(sanitize)
  stamp
fi

# -- clang's sanitizers over the shared library -------------------------------
# Clang links the sanitizer runtime into executables only: libnseq.so must
# still link, and a C host over it (in the tree and installed) must run.
if leg clang-sanitize; then
  if command -v clang++ >/dev/null && command -v clang >/dev/null; then
    echo "== clang sanitizers: libnseq.so and its C hosts (ASan, UBSan)"
    dir="${prefix}clang-sanitize"
    CC=clang CXX=clang++ build "$dir" "${sanitized[@]}" -DNSEQ_WERROR=ON \
      -- --target nseq nseq_tool c_api_test library_test
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      ctest --test-dir "$dir" --output-on-failure -j"$jobs" \
        -R '^(c_api_test|library_test|install_host)$' || failed+=(clang-sanitize)
  else
    echo "== clang sanitizer leg skipped: clang or clang++ missing"
  fi
  stamp
fi

# -- 32 bits -------------------------------------------------------------------
if leg m32; then
  if echo 'int main() { return 0; }' |
       g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
    echo "== 32-bit native build and tests"
    dir="${prefix}m32"
    # Optimised as a release is, without debug information (build time).
    build "$dir" -DNSEQ_WERROR=ON -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
      "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs" || failed+=(m32)
  else
    echo "== 32-bit leg skipped: g++ -m32 cannot link (install g++-multilib)"
  fi
  stamp
fi

# -- libFuzzer -----------------------------------------------------------------
if leg fuzz; then
  if command -v clang++ >/dev/null &&
     echo 'extern "C" int LLVMFuzzerTestOneInput(const char *, long) { return 0; }' |
       clang++ -fsanitize=fuzzer -x c++ - -o /dev/null 2>/dev/null; then
    echo "== fuzzing: ${fuzz_runs} inputs or ${fuzz_seconds} s per target, seed" \
         "${fuzz_seed} (clang, libFuzzer, ASan, UBSan)"
    dir="${prefix}fuzz"
    CC=clang CXX=clang++ build "$dir" -DNSEQ_FUZZ=ON "${sanitized[@]}" \
      -DNSEQ_BUILD_TESTS=OFF -DNSEQ_WERROR=ON \
      -- --target nseq_fuzz_run nseq_fuzz_cli nseq_fuzz_promise
    targets=(run cli promise)
    pids=()
    for target in "${targets[@]}"; do
      work="$dir/fuzz-work/$target"
      mkdir -p "$work/corpus" "$work/crashes"
      "$dir/fuzz/nseq_fuzz_$target" --write-seeds "$work/corpus"
      # New inputs go to the work corpus; the committed seeds are read only.
      ( cd "$work" &&
        UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
          "$OLDPWD/$dir/fuzz/nseq_fuzz_$target" \
            -seed="$fuzz_seed" -runs="$fuzz_runs" \
            -max_total_time="$fuzz_seconds" -timeout=10 -max_len=16384 \
            -dict="$OLDPWD/fuzz/$target.dict" -print_final_stats=1 \
            -artifact_prefix=crashes/ \
            corpus "$OLDPWD/fuzz/corpus/$target" > log 2>&1 ) &
      pids+=($!)
    done
    for i in "${!targets[@]}"; do
      target=${targets[$i]}
      work="$dir/fuzz-work/$target"
      if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
        added=$(sed -n 's/^stat::new_units_added: *//p' "$work/log")
        size=$(find "$work/corpus" -type f | wc -l)
        echo "   $target: ${runs:-?} executions, ${added:-?} new inputs," \
             "corpus of $size files"
      else
        echo "   $target: FAILED; the input that broke it is in $work/crashes:"
        ls "$work/crashes" | sed 's/^/     /'
        grep -A12 -m1 -E "property broken|ERROR: |runtime error" "$work/log" |
          sed 's/^/     /' || true
        echo "   (copy it into fuzz/corpus/$target/ once the fault is fixed)"
        failed+=("fuzz-$target")
      fi
    done
  else
    echo "== fuzzing skipped: clang++ with libFuzzer (-fsanitize=fuzzer) missing"
  fi
  stamp
fi

# -- valgrind ------------------------------------------------------------------
if leg valgrind; then
  if command -v valgrind >/dev/null; then
    echo "== valgrind: leaks and memory errors over the whole-run tests"
    build "$native" -DNSEQ_WERROR=ON
    # fault_test brings its own operator new: valgrind must leave it alone.
    vg=(valgrind -q --error-exitcode=1 --leak-check=full
        --errors-for-leak-kinds=definite,indirect
        --soname-synonyms=somalloc=nouserintercepts)
    # A HOME of their own, so that no run touches the user's drive_c.
    vg_home=$(mktemp -d)
    trap 'rm -rf "$vg_home"' EXIT
    pids=()
    for t in library_test c_api_test corpus_test fault_test; do
      HOME="$vg_home" "${vg[@]}" "$native/tests/$t" \
        > "$native/valgrind-$t.log" 2>&1 &
      pids+=("$!:$t")
    done
    for entry in "${pids[@]}"; do
      pid=${entry%%:*}
      t=${entry#*:}
      if wait "$pid"; then
        echo "   $t: clean"
      else
        echo "   $t: FAILED under valgrind"
        sed 's/^/     /' "$native/valgrind-$t.log" | tail -40
        failed+=("valgrind-$t")
      fi
    done
  else
    echo "== valgrind skipped: not installed"
  fi
  stamp
fi

if [ "${#failed[@]}" -ne 0 ]; then
  echo "test-hardening.sh: FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "test-hardening.sh: all legs passed"
