#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test layer:
#   C++ unit and integration tests (plain and under AddressSanitizer + UBSan), page type check and lint,
#   page unit tests, browser end-to-end tests in Chromium, desktop end-to-end tests on the real binary
#   under Xvfb, and the Debian package installed into a clean Debian 12 root. Ends with "N passed, N failed"
#   and exits non-zero on any failure.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh || exit 1
mkdir -p build/reports
passed=0
failed=0

count() { # name passed failed
    echo "== $1: $2 passed, $3 failed"
    passed=$((passed + $2))
    failed=$((failed + $3))
}

check() { # name command...: a check that is one test
    local name=$1
    shift
    if "$@"; then count "$name" 1 0; else count "$name" 0 1; fi
}

# A suite that could not even start counts as one failure.
ctest_counts() { # name build-dir
    local log="build/reports/$1.log"
    (cd "$2" && ctest --output-on-failure -j2 --timeout 300) >"$log" 2>&1
    local status=$?
    tail -n 25 "$log"
    local line
    line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
    if [ -z "$line" ]; then
        count "$1" 0 1
        return
    fi
    local failures total
    failures=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    [ "$status" -ne 0 ] && [ "$failures" -eq 0 ] && failures=1
    count "$1" $((total - failures)) "$failures"
}

node_test_counts() { # name log status
    local pass fail
    pass=$(grep -E "^# pass [0-9]+" "$2" | tail -n 1 | awk '{print $3}')
    fail=$(grep -E "^# fail [0-9]+" "$2" | tail -n 1 | awk '{print $3}')
    if [ -z "$pass" ]; then
        count "$1" 0 1
        return
    fi
    [ "$3" -ne 0 ] && [ "${fail:-0}" -eq 0 ] && fail=1
    count "$1" "$pass" "${fail:-0}"
}

echo "== building"
if ! scripts/build.sh; then
    echo "build failed"
    echo "0 passed, 1 failed"
    exit 1
fi

ctest_counts "C++ tests" build

echo "== building the C++ tests with AddressSanitizer and UBSan"
if [ ! -f build/asan/CMakeCache.txt ]; then
    cmake -S . -B build/asan -DVISTALOOM_APP=OFF -DVISTALOOM_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
fi
if cmake --build build/asan -j"$(nproc)" >build/reports/asan-build.log 2>&1; then
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest_counts "C++ tests (ASan+UBSan)" build/asan
else
    tail -n 30 build/reports/asan-build.log
    count "C++ tests (ASan+UBSan)" 0 1
fi

check "page type check" npm run --silent typecheck
check "page lint" npm run --silent lint

echo "== page unit tests"
npx vitest run --root editor --reporter=default --reporter=json \
    --outputFile.json="$PWD/build/reports/vitest.json"
vitest_status=$?
if [ -f build/reports/vitest.json ]; then
    read -r vp vf < <(node -e 'const r = require(process.argv[1]); console.log(r.numPassedTests, r.numFailedTests + (r.success || r.numFailedTests ? 0 : 1))' "$PWD/build/reports/vitest.json")
    [ "$vitest_status" -ne 0 ] && [ "$vf" -eq 0 ] && vf=1
    count "page unit tests" "$vp" "$vf"
else
    count "page unit tests" 0 1
fi

echo "== browser end-to-end tests (Chromium)"
node --test --test-concurrency=1 --test-reporter=tap e2e/browser/ >build/reports/browser-e2e.log 2>&1
status=$?
grep -E "^(not )?ok |^# (pass|fail)" build/reports/browser-e2e.log
[ "$status" -ne 0 ] && grep -v -E "^ok " build/reports/browser-e2e.log | tail -n 40
node_test_counts "browser e2e" build/reports/browser-e2e.log "$status"

echo "== desktop end-to-end tests (real binary under Xvfb)"
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- \
    node --test --test-concurrency=1 --test-reporter=tap e2e/desktop/ >build/reports/desktop-e2e.log 2>&1
status=$?
grep -E "^(not )?ok |^# (pass|fail)" build/reports/desktop-e2e.log
[ "$status" -ne 0 ] && grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$|^ok " build/reports/desktop-e2e.log | tail -n 60
node_test_counts "desktop e2e" build/reports/desktop-e2e.log "$status"

echo "== the Debian package, installed into a clean Debian 12 root (scripts/package.sh --check)"
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
if "${as_root[@]}" scripts/package.sh --check >build/reports/package.log 2>&1; then
    grep -E "^package: (ok|FAILED|built|Depends|home view|clean-root|--check)" build/reports/package.log
    count "Debian package check" 1 0
else
    grep -E "^package: " build/reports/package.log
    tail -n 30 build/reports/package.log
    count "Debian package check" 0 1
fi

echo
echo "${passed} passed, ${failed} failed"
[ "$failed" -eq 0 ]
