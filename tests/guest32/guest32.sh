#!/usr/bin/env bash
# The 32-bit lane: the shipping (win32) build's programs run where 32-bit
# code can execute. These machines' kernels cannot run it and have no KVM,
# so the programs run in a QEMU guest under full emulation: Debian 12 amd64,
# whose kernel runs 32-bit processes, with Wine's 32-bit half and a 32-bit
# Wine prefix.
#
#   tests/guest32/guest32.sh WIN32_BUILD GUEST_DIR
#
# Makes the guest image in GUEST_DIR/image from Debian's packages, or reuses
# it when it was made from the same packages, init and prefix job; boots it
# once with GUEST_DIR/share as its shared folder; there runs every GoogleTest
# program of WIN32_BUILD once, setup.exe driven from outside by setup_driver
# (an install of two volumes, the browse dialog, planted DLLs), one more
# driven install with screenshots, and a silent install of a bundle made by
# the 32-bit pak with a cut copy of it. Prints the results, checks the title bar
# in the screenshots (left in GUEST_DIR), and exits 0 only when everything
# passed. Must run as root (debootstrap, chroot).
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
if [ $# -ne 2 ]; then
  echo "usage: $0 WIN32_BUILD GUEST_DIR" >&2
  exit 2
fi
BUILD="$(realpath "$1")"
GUEST="$(realpath -m "$2")"
IMAGE="$GUEST/image"
SHARE="$GUEST/share"
ROOTFS="$GUEST/rootfs"
CONSOLE="$GUEST/console.log"

MEMORY=2048          # MiB of guest memory
PREFIX_LIMIT=900     # seconds for the boot that makes the Wine prefix
TEST_LIMIT=1800      # seconds for the test boot, a hard limit on the guest

log() { printf '==> %s\n' "$*"; }

QEMU_PID=""
cleanup() {
  [ -n "$QEMU_PID" ] && kill "$QEMU_PID" 2>/dev/null || true
  release_rootfs
}
trap cleanup EXIT

# -------------------------------------------------------------- the image

# The Debian mirror the host's apt uses, for the guest's packages.
debian_mirror() {
  local mirror=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mirror="$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources | grep -v security | head -n1)"
  fi
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror="$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list)"
  fi
  echo "${mirror:-http://deb.debian.org/debian}"
}

# What the image is made from: a change to any of these makes it anew.
image_key() {
  cat "$HERE/packages" "$HERE/init" "$HERE/guest-env.sh" "$HERE/prefix.sh" | sha256sum | cut -d' ' -f1
}

release_rootfs() {
  if mountpoint -q "$ROOTFS/proc" 2>/dev/null; then umount "$ROOTFS/proc" || umount -l "$ROOTFS/proc"; fi
}

# Runs a stage's command with its output in a log; on failure shows the
# log's end and stops.
stage() {
  local what="$1" stage_log="$2"
  shift 2
  local started=$SECONDS
  if ! "$@" >>"$stage_log" 2>&1; then
    tail -n 40 "$stage_log" >&2
    log "making the guest image failed while $what; the whole log is $stage_log" >&2
    exit 1
  fi
  log "$what: $((SECONDS - started)) s"
}

# The stages below run inside a condition, where errexit does not act:
# every command checks its own status.
install_guest_packages() {
  local packages
  packages="$(grep -v '^#' "$HERE/packages" | xargs)"
  chroot "$ROOTFS" dpkg --add-architecture i386 || return 1
  chroot "$ROOTFS" apt-get update || return 1
  chroot "$ROOTFS" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $packages ||
    return 1
  # The initial RAM disk must mount the root file system from the virtio
  # disk: the modules are named before the kernel's package makes it.
  printf 'virtio_pci\nvirtio_blk\next4\n' >>"$ROOTFS/etc/initramfs-tools/modules" || return 1
  chroot "$ROOTFS" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends linux-image-amd64 ||
    return 1
  chroot "$ROOTFS" apt-get clean || return 1
  rm -rf "$ROOTFS"/var/lib/apt/lists/*
}

make_image_file() {
  install -m 755 "$HERE/init" "$ROOTFS/sbin/guest32-init" || return 1
  cp "$ROOTFS"/boot/vmlinuz-* "$IMAGE/vmlinuz" || return 1
  cp "$ROOTFS"/boot/initrd.img-* "$IMAGE/initrd.img" || return 1
  # Room for the Wine prefix and what the tests write.
  local size_mb
  size_mb=$(($(du -sm "$ROOTFS" | cut -f1) + 2048))
  mkfs.ext4 -q -F -L guest32 -d "$ROOTFS" "$IMAGE/guest.img" "${size_mb}M"
}

build_image() {
  local key="$1" mirror started=$SECONDS
  if [ "$(id -u)" -ne 0 ]; then
    log "FAILED: making the guest image needs root (debootstrap, chroot); run this as root" >&2
    exit 1
  fi
  mirror="$(debian_mirror)"
  log "making the guest image in $IMAGE (Debian bookworm from $mirror)"
  release_rootfs
  rm -rf --one-file-system "$ROOTFS" "$IMAGE"
  mkdir -p "$IMAGE"
  local image_log="$IMAGE/make.log"
  stage "debootstrap" "$image_log" debootstrap --arch=amd64 --variant=minbase bookworm "$ROOTFS" "$mirror"
  # Nothing starts services in the chroot, and no documentation goes in.
  printf '#!/bin/sh\nexit 101\n' >"$ROOTFS/usr/sbin/policy-rc.d"
  chmod 755 "$ROOTFS/usr/sbin/policy-rc.d"
  printf 'path-exclude=/usr/share/doc/*\npath-exclude=/usr/share/man/*\npath-exclude=/usr/share/info/*\n' \
    >"$ROOTFS/etc/dpkg/dpkg.cfg.d/guest32-nodoc"
  mount -t proc proc "$ROOTFS/proc"
  stage "the guest's packages" "$image_log" install_guest_packages
  release_rootfs
  rm -f "$ROOTFS/usr/sbin/policy-rc.d"
  stage "the image file" "$image_log" make_image_file
  rm -rf --one-file-system "$ROOTFS"

  log "first boot: making the Wine prefix"
  new_share
  cp "$HERE/guest-env.sh" "$SHARE/"
  cp "$HERE/prefix.sh" "$SHARE/job.sh"
  local boot_started=$SECONDS status=0
  boot rw "$PREFIX_LIMIT" || status=$?
  [ "$status" -eq 0 ] && [ -f "$SHARE/job.status" ] ||
    guest_failed "the boot that makes the Wine prefix" "$status" "$PREFIX_LIMIT"
  if [ "$(cat "$SHARE/job.status")" != 0 ]; then
    cat "$SHARE/job.log" >&2 || true
    log "making the Wine prefix in the guest failed; the console log is $CONSOLE" >&2
    exit 1
  fi
  log "the Wine prefix: $((SECONDS - boot_started)) s"
  echo "$key" >"$IMAGE/key"
  log "the guest image is ready after $((SECONDS - started)) s"
}

ensure_image() {
  local key
  key="$(image_key)"
  if [ -f "$IMAGE/guest.img" ] && [ "$(cat "$IMAGE/key" 2>/dev/null)" = "$key" ]; then
    log "reusing the guest image in $IMAGE"
  else
    build_image "$key"
  fi
}

# ---------------------------------------------------------------- booting

new_share() {
  rm -rf "$SHARE"
  mkdir -p "$SHARE"
}

# Boots the image once: the guest runs share/job.sh and powers off. MODE rw
# keeps what the guest writes to its disk; snapshot drops it at the end.
# The guest's console goes to CONSOLE and, as it comes, to the screen.
# Returns QEMU's status: 124 when LIMIT seconds passed first.
boot() {
  local mode="$1" limit="$2"
  local drive="file=$IMAGE/guest.img,format=raw,if=virtio,cache=unsafe"
  [ "$mode" = snapshot ] && drive+=",snapshot=on"
  : >"$CONSOLE"
  timeout --kill-after=10 "$limit" qemu-system-x86_64 \
    -machine q35 -accel tcg -cpu max,smap=off -smp 1 -m "$MEMORY" \
    -kernel "$IMAGE/vmlinuz" -initrd "$IMAGE/initrd.img" \
    -append "console=ttyS0 root=/dev/vda rw rootfstype=ext4 init=/sbin/guest32-init quiet panic=-1" \
    -drive "$drive" \
    -virtfs "local,path=$SHARE,mount_tag=share,security_model=none,id=share" \
    -nic none -vga none -display none -monitor none -serial "file:$CONSOLE" -no-reboot &
  QEMU_PID=$!
  tail -n +1 -F --pid="$QEMU_PID" "$CONSOLE" 2>/dev/null | sed -u -e 's/\r$//' -e 's/^/  guest: /' &
  local tail_pid=$! status=0
  wait "$QEMU_PID" || status=$?
  QEMU_PID=""
  wait "$tail_pid" 2>/dev/null || true
  return $status
}

# Stops after a boot that did not end well: says why, with the console's end.
guest_failed() {
  local what="$1" status="$2" limit="$3"
  echo "----- the guest's console (last 60 lines; all of it in $CONSOLE)" >&2
  tail -n 60 "$CONSOLE" | sed 's/\r$//' >&2
  echo "-----" >&2
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    log "FAILED: the guest was stopped at its hard limit of $limit s, during $what" >&2
  elif [ ! -f "$SHARE/guest.up" ]; then
    log "FAILED: the guest did not come up during $what (QEMU exit status $status)" >&2
  else
    log "FAILED: the guest ended during $what without finishing its job (QEMU exit status $status)" >&2
  fi
  exit 1
}

# ------------------------------------------------------------ the test boot

fill_share() {
  new_share
  mkdir -p "$SHARE/bin" "$SHARE/demo"
  local programs="$BUILD/gtest_programs.txt" path exe
  if [ ! -s "$programs" ]; then
    log "FAILED: $programs lists no GoogleTest programs; is $BUILD built with its tests?" >&2
    exit 1
  fi
  : >"$SHARE/gtest_programs"
  while read -r path; do
    [ -n "$path" ] || continue
    cp "$path" "$SHARE/bin/"
    basename "$path" .exe >>"$SHARE/gtest_programs"
  done <"$programs"
  for exe in setup.exe setup_driver.exe pak.exe; do cp "$BUILD/bin/$exe" "$SHARE/bin/"; done
  cp -r "$BUILD/planted" "$SHARE/bin/planted"
  cp -r "$ROOT/demo/sample" "$ROOT/demo/Setup.inf" "$SHARE/demo/"
  cp "$HERE/guest-env.sh" "$SHARE/"
  cp "$HERE/tests.sh" "$SHARE/job.sh"
}

# attribute NAME FILE: the value of NAME on the report's <testsuites> element.
attribute() {
  sed -n "/<testsuites /{s/.* $1=\"\([^\"]*\)\".*/\1/p;q}" "$2"
}

# skipped_count FILE: how many cases of the report were skipped, summed
# over its <testsuite> elements (<testsuites> does not count them).
skipped_count() {
  sed -n 's/.*<testsuite .* skipped="\([0-9]*\)".*/\1/p' "$1" | awk '{ n += $1 } END { print n + 0 }'
}

# The output of the failed cases of a GoogleTest program's log, each from
# its RUN line to its FAILED line.
failed_cases_output() {
  tr -d '\r' <"$1" | awk '
    /^\[ RUN      \]/ { n = 0 }
    { block[++n] = $0 }
    /^\[  FAILED  \] .*\([0-9]+ ms\)$/ { for (i = 1; i <= n && i <= 40; ++i) print "      " block[i]; n = 0 }'
}

FAILED_STEPS=()
# result NAME GTEST: one step's line of the summary (GTEST 1 for a GoogleTest
# program, with its counts). Remembers the step when it did not pass.
result() {
  local name="$1" gtest="$2" dir="$SHARE/results"
  local status seconds verdict detail=""
  status="$(cat "$dir/$name.rc" 2>/dev/null || echo none)"
  seconds="$(cat "$dir/$name.seconds" 2>/dev/null || echo '?')"
  if [ "$gtest" = 1 ] && [ -f "$dir/$name.xml" ]; then
    local tests failures errors disabled
    tests="$(attribute tests "$dir/$name.xml")"
    failures="$(attribute failures "$dir/$name.xml")"
    errors="$(attribute errors "$dir/$name.xml")"
    disabled="$(attribute disabled "$dir/$name.xml")"
    detail="$tests tests"
    [ "${failures:-0}" = 0 ] || detail+=", $failures failed"
    [ "${errors:-0}" = 0 ] || detail+=", $errors errors"
    [ "${disabled:-0}" = 0 ] || detail+=", $disabled disabled"
    local skipped
    skipped="$(skipped_count "$dir/$name.xml")"
    [ "$skipped" = 0 ] || detail+=", $skipped skipped"
  elif [ "$gtest" = 1 ] && [ "$status" != none ]; then
    detail="no report: the program ended before writing it"
  fi
  case "$status" in
    0) verdict="  Passed" ;;
    124 | 137) verdict="***Timeout"; detail="${detail:+$detail; }ran past its limit in the guest" ;;
    none) verdict="***Not run" ;;
    *) verdict="***Failed"; detail="${detail:+$detail; }exit status $status" ;;
  esac
  printf '  %-28s %-11s %6s s   %s\n' "$name" "$verdict" "$seconds" "$detail"
  if [ "$status" != 0 ]; then
    FAILED_STEPS+=("$name")
    if [ -f "$dir/$name.log" ]; then
      if [ "$gtest" = 1 ] && [ -f "$dir/$name.xml" ]; then
        failed_cases_output "$dir/$name.log"
      else
        tail -n 25 "$dir/$name.log" | tr -d '\r' | sed 's/^/      /'
      fi
    fi
  fi
}

# check_caption PNG STATE [LEFT TOP RIGHT BOTTOM]: the title bar in a
# screenshot of the setup window shows the STATE (active or inactive)
# gradient band by band, on its first and last row, and the frame just
# outside it; pixels inside the given rectangle (window coordinates; another
# window covering this one) are not looked at.
check_caption() {
  local png="$1" state="$2"
  convert "$png" txt:- | awk -v state="$state" -v cl="${3:-0}" -v ct="${4:-0}" -v cr="${5:-0}" -v cb="${6:-0}" '
    function covered(x, y) { return x >= cl && x < cr && y >= ct && y < cb }
    function at(x, y) { return ((x "," y) in px) ? px[x "," y] : "none" }
    FNR == NR {
      if ($1 == "caption") { L = $2; T = $3; R = $4; B = $5 }
      else if ($1 == state) for (x = $2; x < $3; ++x) colour[x] = $4
      next
    }
    /^[0-9]+,[0-9]+:/ { split($1, xy, /[,:]/); px[xy[1] "," xy[2]] = toupper(substr($3, 1, 7)) }
    END {
      if (R <= L) { print "      no title bar in the expected bands"; exit 1 }
      bad = 0; checked = 0
      for (row = 0; row < 2; ++row) {
        y = row ? B - 1 : T
        for (x = L; x < R; ++x) {
          if (covered(x, y)) continue
          ++checked
          if (at(x, y) != colour[x] && ++bad <= 5)
            printf "      column %d, row %d: %s, expected %s\n", x, y, at(x, y), colour[x]
        }
      }
      split((L - 1) " " (T + 1) " " L "|" R " " (T + 1) " " (R - 1) "|" (L + 40) " " (T - 1) " " (L + 40) "|" \
            (L + 40) " " B " " (L + 40), outside, "|")
      for (i = 1; i <= 4; ++i) {
        split(outside[i], p, " ")
        if (covered(p[1], p[2])) continue
        if (at(p[1], p[2]) == colour[p[3]] && ++bad <= 5)
          printf "      %d,%d outside the title bar shows the gradient %s\n", p[1], p[2], colour[p[3]]
      }
      if (checked < R - L) { printf "      only %d pixels of the title bar could be seen\n", checked; exit 1 }
      if (bad > 0) exit 1
      printf "      %d pixels of the title bar show the %s gradient, band by band\n", checked, state
    }' "$SHARE/shots/bands" -
}

# The screenshots, copied to GUEST_DIR; the title bar checked in those of
# the setup window.
check_screenshots() {
  local shots="$SHARE/shots" passed=1 name
  for name in setup setup-inactive browse; do
    rm -f "$GUEST/$name.png"
    if [ -s "$shots/$name.png" ]; then
      cp "$shots/$name.png" "$GUEST/$name.png"
    else
      echo "      no screenshot $name.png"
      passed=0
    fi
  done
  if [ $passed = 1 ] && [ -s "$shots/bands" ] && [ -s "$shots/setup.rect" ] && [ -s "$shots/browse.rect" ]; then
    local x y w h bx by bw bh
    read -r x y w h <"$shots/setup.rect"
    read -r bx by bw bh <"$shots/browse.rect"
    echo "    $GUEST/setup.png:"
    check_caption "$GUEST/setup.png" active || passed=0
    # The browse dialog may cover part of the inactive window.
    echo "    $GUEST/setup-inactive.png:"
    check_caption "$GUEST/setup-inactive.png" inactive $((bx - x)) $((by - y)) $((bx - x + bw)) $((by - y + bh)) ||
      passed=0
    if [ "$(identify -format '%w %h' "$GUEST/browse.png")" != "$bw $bh" ]; then
      echo "      browse.png is not the size of the browse dialog ($bw x $bh)"
      passed=0
    fi
  else
    echo "      the driven install left no rectangles or bands to check the screenshots with"
    passed=0
  fi
  if [ $passed = 1 ]; then
    printf '  %-28s %-11s\n' screenshots "  Passed"
  else
    printf '  %-28s %-11s\n' screenshots "***Failed"
    FAILED_STEPS+=(screenshots)
  fi
}

run_tests() {
  fill_share
  log "booting the guest: the 32-bit tests (at most $TEST_LIMIT s)"
  local started=$SECONDS status=0
  boot snapshot "$TEST_LIMIT" || status=$?
  [ "$status" -eq 0 ] && [ -f "$SHARE/job.status" ] || guest_failed "the 32-bit tests" "$status" "$TEST_LIMIT"
  log "the guest ran the 32-bit tests in $((SECONDS - started)) s; results in $SHARE/results"
  echo "32-bit tests in the guest:"
  local name steps=0
  while read -r name; do
    result "$name" 1
    steps=$((steps + 1))
  done <"$SHARE/gtest_programs"
  for name in setup_exe_install setup_exe_browse setup_exe_dll_planting setup_exe_screenshots setup_exe_bundle setup_exe_names \
    setup_exe_uninstall; do
    result "$name" 0
    steps=$((steps + 1))
  done
  check_screenshots
  steps=$((steps + 1))
  if [ ${#FAILED_STEPS[@]} -ne 0 ]; then
    echo "----- the guest's console (all of it in $CONSOLE)" >&2
    sed 's/\r$//' "$CONSOLE" | tail -n 80 >&2
    echo "-----" >&2
    log "FAILED: ${#FAILED_STEPS[@]} of $steps 32-bit steps: ${FAILED_STEPS[*]} (the lane took $SECONDS s)" >&2
    exit 1
  fi
  log "all $steps 32-bit steps passed; the lane took $SECONDS s"
}

mkdir -p "$GUEST"
# One run at a time owns the guest's folder.
exec 9>"$GUEST/.lock"
if ! flock -n 9; then
  log "FAILED: another 32-bit run is using $GUEST" >&2
  exit 1
fi
ensure_image
run_tests
