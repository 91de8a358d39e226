#!/usr/bin/env bash
# The setup scripts' wait for the package lock, against POSIX (fcntl) locks held by python3 on files
# in a folder whose name has a space: the wait names the holder once and returns when the lock goes;
# a short bound fails with advice while the lock is still held; a free lock, or nothing to install,
# means no wait at all. No apt runs.
# Usage: check_package_lock.sh ENSURE_DEPS_SCRIPT PYTHON3
set -euo pipefail
source "$1"
python=$2

work=$(mktemp -d)
started=()
trap 'for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done; rm -rf "$work"' EXIT
mkdir "$work/dpkg state"
lock="$work/dpkg state/lock-frontend"
other="$work/dpkg state/lock"
touch "$lock" "$other"
export PRINTCAL_PACKAGE_LOCKS="$work/absent/lock:$lock"
PRINTCAL_PACKAGE_LOCK_WAIT_SECONDS=30
fail=0
problem() { echo "FAIL: $*" >&2; fail=1; }
command -v lslocks >/dev/null || { echo "FAIL: lslocks (util-linux) is missing" >&2; exit 1; }

# Takes the lock on PATH (queueing while another holds it), keeps it SECONDS, and touches PATH.locked
# once it has it and PATH.releasing just before it lets go. Its pid goes to $holder.
hold_lock() {
  "$python" - "$1" "$2" <<'PY' &
import fcntl, sys, time
path, seconds = sys.argv[1], float(sys.argv[2])
with open(path, "w") as f:
    fcntl.lockf(f, fcntl.LOCK_EX)
    open(path + ".locked", "w").close()
    time.sleep(seconds)
    open(path + ".releasing", "w").close()
    fcntl.lockf(f, fcntl.LOCK_UN)
PY
  holder=$!
  started+=("$holder")
}
wait_for_file() { while [ ! -e "$1" ]; do sleep 0.05; done; }

# Another file's lock on the same file system, held throughout: not the package lock.
hold_lock "$other" 60
wait_for_file "$other.locked"

# A free lock: no wait, no word.
out=$(printcal_wait_for_package_lock 2>&1) || problem "the wait fails on a free lock: $out"
[ -z "$out" ] || problem "the wait speaks of a free lock, or of another file's lock: $out"

# A lock that goes after about 3 s, with a second process queued for it: one message naming the
# holder, not the queued process, then success once both have let go.
hold_lock "$lock" 3
first=$holder
wait_for_file "$lock.locked"
hold_lock "$lock" 0
queued=$holder
until lslocks --noheadings --raw --output PID,BLOCKER | grep -qx "$queued $first"; do sleep 0.05; done
rc=0
out=$(printcal_wait_for_package_lock 2>&1) || rc=$?
[ "$rc" -eq 0 ] || problem "the wait fails although the lock went within its bound: $out"
[ -e "$lock.releasing" ] || problem "the wait returned while the lock was still held"
expected="printcal: waiting for the package lock held by python3 (pid $first), up to 30 seconds…"
[ "$out" = "$expected" ] || problem "the wait must say once who holds the lock and for how long; it said: $out"
wait "$first" "$queued"

# Nothing to install: no wait even while the lock is held.
rm "$lock.locked" "$lock.releasing"
hold_lock "$lock" 30
wait_for_file "$lock.locked"
PRINTCAL_PACKAGES=()
out=$(printcal_ensure_packages 2>&1) || problem "nothing to install, yet it fails: $out"
[ -z "$out" ] || problem "nothing to install, yet it speaks: $out"

# A 1-second bound on that lock: failure with advice, the lock still held.
PRINTCAL_PACKAGE_LOCK_WAIT_SECONDS=1
rc=0
out=$(printcal_wait_for_package_lock 2>&1) || rc=$?
[ "$rc" -ne 0 ] || problem "the wait succeeds although the lock outlived its bound"
[ ! -e "$lock.releasing" ] || problem "the wait did not give up at its bound"
[ "$(grep -c 'waiting for the package lock' <<<"$out")" -eq 1 ] || problem "the waiting message is not said once: $out"
grep -qF "still held by python3 (pid $holder) after 1 second." <<<"$out" ||
  problem "the failure must name the holder and the bound: $out"
grep -q "run this again" <<<"$out" || problem "the failure must say what to do: $out"

exit "$fail"
