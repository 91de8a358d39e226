#!/usr/bin/env bash
# Installs the Debian packages the build needs, refreshing the package lists only when something
# is missing. Sourced by ./run, ./test and ./package. Besides compilers and libraries: rsvg-convert
# renders the icon's PNG sizes, dpkg-shlibdeps and file let CPack compute the package's
# dependencies, desktop-file-utils and appstream validate the installed menu entry and metainfo;
# make, patch, xz-utils and python3 build and serve the printer firmware the tests talk to;
# qt6-translations-l10n holds Qt's own texts in Russian, shipped with the program.
PRINTCAL_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  qt6-multimedia-dev qt6-translations-l10n libgl-dev libgtest-dev libgmock-dev libbenchmark-dev fonts-liberation
  librsvg2-bin dpkg-dev file desktop-file-utils appstream make patch xz-utils python3)

printcal_missing_packages() {
  local missing=() p
  for p in "${PRINTCAL_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

# apt and dpkg take POSIX (fcntl) locks on these files; while the desktop's automatic updates hold
# one, apt-get fails at once, so the install waits for them. PRINTCAL_PACKAGE_LOCKS (paths joined
# by ":") replaces the list in the test of this wait.
PRINTCAL_PACKAGE_LOCK_FILES=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)
PRINTCAL_PACKAGE_LOCK_WAIT_SECONDS=300
PRINTCAL_PACKAGE_LOCK_POLL_SECONDS=1

# Prints "COMMAND (pid PID)" of a process holding one of the package locks, or fails when none is
# held. Locks are matched by device and inode rather than by path: lslocks resolves the path of
# another user's lock only for root. Processes queued for a lock (BLOCKER set) are not holders.
# Without lslocks nothing is found, and only apt's own time-out waits, for dpkg's locks.
printcal_package_lock_holder() {
  local paths=("${PRINTCAL_PACKAGE_LOCK_FILES[@]}") locks path dev ino id majmin inode pid command blocker
  [ -z "${PRINTCAL_PACKAGE_LOCKS:-}" ] || IFS=: read -r -a paths <<<"$PRINTCAL_PACKAGE_LOCKS"
  locks=$(lslocks --noheadings --raw --output MAJ:MIN,INODE,PID,COMMAND,BLOCKER 2>/dev/null) || return 1
  for path in "${paths[@]}"; do
    id=$(stat -L -c '%d %i' -- "$path" 2>/dev/null) || continue
    read -r dev ino <<<"$id"
    # The kernel's encoding of st_dev, as in glibc's major() and minor().
    id="$(( (dev >> 8 & 0xfff) | (dev >> 32 & ~0xfff) )):$(( (dev & 0xff) | (dev >> 12 & ~0xff) ))"
    while read -r majmin inode pid command blocker; do
      if [ "$majmin" = "$id" ] && [ "$inode" = "$ino" ] && [ -z "$blocker" ]; then
        echo "$command (pid $pid)"
        return 0
      fi
    done <<<"$locks"
  done
  return 1
}

printcal_duration() {
  if [ $(($1 % 60)) -eq 0 ] && [ "$1" -ge 60 ]; then
    echo "$(($1 / 60)) minute$([ "$1" -eq 60 ] || echo s)"
  else
    echo "$1 second$([ "$1" -eq 1 ] || echo s)"
  fi
}

# Waits until no process holds a package lock, at most PRINTCAL_PACKAGE_LOCK_WAIT_SECONDS, saying so
# once. Fails with advice when the lock outlives the wait.
printcal_wait_for_package_lock() {
  local bound=$PRINTCAL_PACKAGE_LOCK_WAIT_SECONDS holder start=$SECONDS
  holder=$(printcal_package_lock_holder) || return 0
  echo "printcal: waiting for the package lock held by $holder, up to $(printcal_duration "$bound")…" >&2
  while holder=$(printcal_package_lock_holder); do
    if [ $((SECONDS - start)) -ge "$bound" ]; then
      echo "printcal: the package lock is still held by $holder after $(printcal_duration "$bound")." >&2
      echo "  Another package manager is running (often the automatic updates). Let it finish, or close" >&2
      echo "  it, then run this again." >&2
      return 1
    fi
    sleep "$PRINTCAL_PACKAGE_LOCK_POLL_SECONDS"
  done
}

printcal_ensure_packages() {
  local missing
  missing=$(printcal_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "printcal: installing missing Debian packages: $missing"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "printcal: cannot install packages without root. Please run:" >&2
      echo "  apt-get update && apt-get install -y $missing" >&2
      return 1
    fi
  fi
  printcal_wait_for_package_lock || return 1
  # apt-get install waits too, for a dpkg lock taken between the check above and its start (apt-get
  # update ignores this time-out and still fails at once on a freshly taken lists lock).
  local lock_wait=(-o "DPkg::Lock::Timeout=$PRINTCAL_PACKAGE_LOCK_WAIT_SECONDS")
  if ! { $sudo apt-get "${lock_wait[@]}" update -qq &&
         DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock_wait[@]}" install -y -qq $missing; }; then
    echo "printcal: installing packages failed. Please run:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y $missing" >&2
    return 1
  fi
}
