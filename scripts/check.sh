#!/usr/bin/env bash
# Installs what the build and the tests need (as root, on Debian: the
# packages scripts/packages.txt names), builds, and runs every test twice:
# in a normal build and under ASan + UBSan; then builds the fuzz targets
# with clang and replays their seed corpora; last, runs the threaded tests
# under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

# What the build, the tests and the fuzz targets need: the groups build, test
# and fuzz of scripts/packages.txt, installed when missing.
source scripts/packages.sh
need_packages check.sh build test fuzz

jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run() {  # name, extra cmake arguments...
  local dir=build/check-$1
  shift
  echo "=== $dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

# ThreadSanitizer over what runs threads: the unit test programs whose
# tests start threads, and the integration tests where threads connect, share
# a connection and run statements, in process and through unixODBC (the C
# programs built here load the instrumented driver; isql, python3 and java
# cannot, so their tests stay out). Only the targets these need are built.
# Any report fails the run: halt_on_error ends the reporting process, a test
# program or, through the test that started it, an ODBC client or the peer.
tsan() {
  local dir=build/check-tsan
  local units=(test_common test_base_alone test_runtime test_asn1 test_session test_presentation test_acse test_rda
    test_rdaclient test_odbc test_jdbc)
  local threaded='DriverManagerConnect.EightThreads*:DriverManagerStatements.EightThreads*:OdbcCallTrace.EightThreads*'
  threaded+=':ClientConnect.ConnectionsWithStackInstancesOfTheirOwnRunAtOnce'
  threaded+=':ClientStartupPeer.FirstInstanceAssociatesAndAConnectionInstanceStartsBesideIt'
  echo "=== $dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRDA_TSAN=ON
  cmake --build "$dir" -j "$jobs" --target rdadriver rdapeer odbc_client_unixodbc odbc_stmt_unixodbc test_integration \
    "${units[@]}"
  (
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
    for t in "${units[@]}"; do
      echo "--- $t"
      "$dir/tests/$t" --gtest_brief=1
    done
    echo "--- test_integration"
    "$dir/tests/test_integration" --gtest_brief=1 --gtest_filter="$threaded"
  )
}

run normal
run sanitize -DRDA_SANITIZE=ON
CC=clang CXX=clang++ run fuzz -DRDA_FUZZ=ON -DRDA_BUILD_TESTS=OFF
tsan
