#!/usr/bin/env bash
# Installs what the build and the tests need (as root, on Debian: the
# packages scripts/packages.txt names), builds, and runs every test in a
# normal build; under ASan + UBSan, every unit test and every integration
# test, those of the applications included (C programs on unixODBC's and
# iODBC's libraries, isql, python3, Perl and JVMs load the instrumented
# driver); then builds the fuzz targets with clang and replays their seed
# corpora; last, runs the threaded tests under ThreadSanitizer. Arguments name stages to run alone (normal,
# sanitize, fuzz, tsan); each step prints its wall and CPU time as it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build, the tests and the fuzz targets need: the groups build, test
# and fuzz of scripts/packages.txt, installed when missing.
source scripts/packages.sh
need_packages check.sh build test fuzz

jobs=$(nproc)

# Each step prints its wall time and its CPU time (user + system of the
# processes it started, from the kernel's count of this shell's finished
# children) as it ends, and the run ends with a table of them, so that a
# slow step shows in every log.
tick=$(getconf CLK_TCK)
cpu_ticks() {
  local stat f
  read -r stat <"/proc/$$/stat"
  # shellcheck disable=SC2206 # the fields after the command's name
  f=(${stat##*) })
  echo $((f[13] + f[14]))
}
now_ms() {
  local t=${EPOCHREALTIME//[!0-9]/}
  echo $((t / 1000))
}
duration() {  # milliseconds -> 12m34s
  local s=$(($1 / 1000))
  printf '%dm%02ds' $((s / 60)) $((s % 60))
}
summary=()
step() {  # stage, step, command...
  local stage=$1 what=$2 t0 c0 wall cpu rc=0 failed=""
  shift 2
  t0=$(now_ms)
  c0=$(cpu_ticks)
  "$@" || rc=$?
  wall=$(($(now_ms) - t0))
  cpu=$((($(cpu_ticks) - c0) * 1000 / tick))
  [ $rc -eq 0 ] || failed=" (failed)"
  summary+=("$(printf '%-9s %-9s %9s wall %9s CPU%s' "$stage" "$what" "$(duration $wall)" "$(duration $cpu)" "$failed")")
  echo "=== $stage $what: $(duration $wall) wall, $(duration $cpu) CPU$failed"
  return $rc
}
times_of_steps() {
  [ ${#summary[@]} -gt 0 ] || return 0
  echo "=== times of the steps ($jobs jobs)"
  printf '%s\n' "${summary[@]}"
  echo "=== all: $(duration $(($(now_ms) - start))) wall, $(duration $((($(cpu_ticks) - cpu_start) * 1000 / tick))) CPU"
}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The builds keep RelWithDebInfo's optimisation, with line tables only for
# debug information (enough for the sanitizers' stack traces, and a good
# deal cheaper to compile and link than full -g); the instrumented builds
# optimise at -O1, as the sanitizers advise, which compiles the instrumented
# test programs in about 60% of the time -O2 takes.
configure() {  # stage, directory, optimisation level, extra cmake arguments...
  local stage=$1 dir=$2 opt=$3
  shift 3
  step "$stage" configure cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$opt -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$opt -g1 -DNDEBUG" "$@"
}

run() {  # stage, optimisation level, extra cmake arguments...
  local stage=$1 opt=$2
  local dir=build/check-$stage
  shift 2
  echo "=== $dir"
  configure "$stage" "$dir" "$opt" "$@"
  step "$stage" build cmake --build "$dir" -j "$jobs"
  # Most tests wait (on the peer, a driver manager, a JVM, a time limit)
  # more than they compute: twice as many run at once as there are cores.
  step "$stage" test ctest --test-dir "$dir" --output-on-failure -j $((jobs * 2)) --timeout 300
}

# ThreadSanitizer over what runs threads: the unit test programs (built of
# their files that start threads), and the integration tests where threads connect, share
# a connection, run statements, fork beside calls and call on a connection
# while it is disconnected, in process and through unixODBC or linked to the
# driver (the C programs built here load the instrumented driver; isql,
# python3 and java cannot, so their tests stay out), with the race planted
# beside the driver's calls that must be reported. Those run on both roads
# of autocommit mode: the peer's own, and the driver's commits with their
# held writes and answers taken in later. Only the targets these need are
# built.
# Any report fails the run: halt_on_error ends the reporting process, a test
# program or, through the test that started it, an ODBC client or the peer.
tsan() {
  local dir=build/check-tsan
  local units=(test_common test_base_alone test_runtime test_asn1 test_session test_presentation test_acse test_rda
    test_rdaclient test_odbc test_jdbc)
  local threaded='Roads/DriverManagerConnectRoads.EightThreads*:Roads/DriverManagerStatementsRoads.EightThreads*'
  threaded+=':Roads/OdbcCallTraceRoads.EightThreads*:Roads/DisconnectBesideCalls.*'
  threaded+=':DriverUnderThreadSanitizer.ARaceBesideTheDriversCallsIsReported'
  threaded+=':Roads/ForkedApplications.*LinkedToTheDriver*'
  threaded+=':ClientConnect.ConnectionsWithStackInstancesOfTheirOwnRunAtOnce'
  threaded+=':ClientStartupPeer.FirstInstanceAssociatesAndAConnectionInstanceStartsBesideIt'
  echo "=== $dir"
  configure tsan "$dir" -O1 -DRDA_TSAN=ON
  step tsan build cmake --build "$dir" -j "$jobs" --target rdadriver rdapeer odbc_client_unixodbc odbc_stmt_unixodbc \
    odbc_fork_unixodbc odbc_fork_direct odbc_disconnect_unixodbc odbc_disconnect_direct test_integration "${units[@]}"
  step tsan test tsan_tests "$dir" "$threaded" "${units[@]}"
}
tsan_tests() {  # dir, integration filter, unit programs...
  # The programs run side by side, as many at once as there are cores (each
  # runs its tests one after the other), the integration tests, the longest,
  # first; each one's output is shown whole, in the order given, and the
  # step fails if any program failed.
  local dir=$1 threaded=$2 t rc=0 running=0 out
  shift 2
  out=$dir/tsan-output
  rm -rf "$out"
  mkdir -p "$out"
  # Each pattern of the filter names tests (one that names none, after a
  # rename, would pass unseen).
  local pattern patterns
  IFS=: read -ra patterns <<<"$threaded"
  for pattern in "${patterns[@]}"; do
    "$dir/tests/test_integration" --gtest_list_tests --gtest_filter="$pattern" | grep -q '^  ' || {
      echo "--- test_integration: no test matches $pattern"
      return 1
    }
  done
  local -x TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
  for t in test_integration "$@"; do
    if [ $running -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    (
      filter=()
      [ "$t" != test_integration ] || filter=(--gtest_filter="$threaded")
      status=0
      "$dir/tests/$t" --gtest_brief=1 "${filter[@]}" >"$out/$t" 2>&1 || status=$?
      echo $status >"$out/$t.status"
    ) &
    running=$((running + 1))
  done
  wait
  for t in "$@" test_integration; do
    echo "--- $t"
    cat "$out/$t"
    [ "$(cat "$out/$t.status")" = 0 ] || {
      echo "--- $t failed (exit status $(cat "$out/$t.status"))"
      rc=1
    }
  done
  return $rc
}

# Each of the many processes the tests start (the peer, the C clients
# loading the driver) spends most of its time under the address sanitizer
# in the dynamic loader, relocating the instrumented programs' and the
# driver's pointers one by one (their globals' descriptors hold hundreds of
# thousands): the sanitizer build links its programs at fixed addresses and
# packs the driver's relative relocations, which makes a test that starts
# processes three times faster there. The normal build links as users do.
quick_start=(-DCMAKE_EXE_LINKER_FLAGS=-no-pie "-DCMAKE_SHARED_LINKER_FLAGS=-Wl,-z,pack-relative-relocs")

# The stages, all of them in this order, or those named as arguments.
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(normal sanitize fuzz tsan)
start=$(now_ms)
cpu_start=$(cpu_ticks)
trap times_of_steps EXIT
for s in "${stages[@]}"; do
  case $s in
    normal) run normal -O2 ;;
    sanitize) run sanitize -O1 -DRDA_SANITIZE=ON -DRDA_SANITIZE_APPS=ON "${quick_start[@]}" ;;
    fuzz) CC=clang CXX=clang++ run fuzz -O2 -DRDA_FUZZ=ON -DRDA_BUILD_TESTS=OFF ;;
    tsan) tsan ;;
    *)
      echo "check.sh: no stage $s (normal, sanitize, fuzz, tsan)" >&2
      exit 2
      ;;
  esac
done
