# The 32-bit lane's work inside the guest, run once per boot. The programs
# come in /share/bin, the GoogleTest programs' names in /share/gtest_programs,
# the sample package's files in /share/demo. Every step leaves in
# /share/results its output (NAME.log), its exit status (NAME.rc, 124 when it
# ran past its limit) and its duration in seconds (NAME.seconds); GoogleTest
# programs also NAME.xml. The driven install leaves its screenshots, the
# windows' rectangles and the title bar's expected bands in /share/shots.
. /share/guest-env.sh
# Wine names Unix files in the locale's character set: in the POSIX locale a
# name beyond ASCII loses its high bits. The guest's files are UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
RESULTS=/share/results
SHOTS=/share/shots
BIN=/tmp/bin
mkdir -p "$RESULTS" "$SHOTS"
cp -r /share/bin "$BIN"

start_wine() {
  $WINESERVER -p
  # Wine's background services start now, detached from any step's output.
  $WINE cmd /c exit </dev/null >/dev/null 2>&1
}

# step NAME LIMIT COMMAND...: runs COMMAND as a step (see above). After a
# step that ran out of time, every Wine process goes and Wine starts anew,
# so that nothing it left open disturbs the next step.
step() {
  name=$1 limit=$2
  shift 2
  started=$(cut -d. -f1 /proc/uptime)
  say "$name"
  timeout -k 10 "$limit" "$@" >"$RESULTS/$name.log" 2>&1 </dev/null
  status=$?
  echo "$status" >"$RESULTS/$name.rc"
  echo $(($(cut -d. -f1 /proc/uptime) - started)) >"$RESULTS/$name.seconds"
  say "$name: exit status $status after $(cat "$RESULTS/$name.seconds") s"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    $WINESERVER -k
    start_wine
  fi
}

# Waits until the driver wrote a window's rectangle to READY, saves that part
# of the screen as PNG (and the rectangle in ALSO_READY, when given, as
# ALSO_PNG), then lets the driver go on by creating GO.
shoot() {
  ready=$1 png=$2 go=$3 driver=$4 also_ready=${5:-} also_png=${6:-}
  for _ in $(seq 1800); do
    [ -s "$ready" ] && break
    kill -0 "$driver" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$ready" ]; then
    sleep 1  # the last paint reaches the X server
    read -r x y w h <"$ready"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$png"
    if [ -n "$also_ready" ]; then
      read -r x y w h <"$also_ready"
      import -window root -crop "${w}x${h}+${x}+${y}" +repage "$also_png"
    fi
  fi
  touch "$go"
}

# The sample package packed by the 32-bit pak, installed by the 32-bit
# setup.exe driven as ./run demo drives it, with screenshots of the setup
# window (active, and inactive behind the browse dialog) and of the dialog;
# the restored files must equal the sample's.
driven_install() {
  demo=/tmp/demo sync=/tmp/demo-sync
  mkdir -p "$demo" "$sync"
  cp "$BIN/setup.exe" /share/demo/Setup.inf "$demo/"
  (cd /share/demo/sample && $WINE "$BIN/pak.exe" create -o "Z:$demo/Setup.pak" --title "Tiny Notes" \
    --base 'C:\Tiny Notes' -j 1 .) || return 1
  $WINE "$BIN/setup_driver.exe" drive "$demo" --ready "$sync/ready" --go "$sync/go" \
    --browse-ready "$sync/browse-ready" --browse-go "$sync/browse-go" --bands "$SHOTS/bands" &
  driver=$!
  shoot "$sync/ready" "$SHOTS/setup.png" "$sync/go" "$driver"
  # While the browse dialog is open, the setup window shows its inactive title bar.
  shoot "$sync/browse-ready" "$SHOTS/browse.png" "$sync/browse-go" "$driver" "$sync/ready" "$SHOTS/setup-inactive.png"
  wait "$driver" || return 1
  cp "$sync/ready" "$SHOTS/setup.rect"
  cp "$sync/browse-ready" "$SHOTS/browse.rect"
  # The driver kept the proposed directory of Setup.inf, a C:\ path.
  proposed=$(sed -n 's/^Dir=//p' /share/demo/Setup.inf | tr -d '\r')
  target="$WINEPREFIX/drive_c/$(printf '%s' "${proposed#C:\\}" | tr '\\' /)"
  echo "the restored files in $target, compared with the sample's:"
  diff -r /share/demo/sample "$target" && echo "the same"
}

# The sample package packed by the 32-bit pak and bundled by it with the
# 32-bit setup.exe into one file: installed silently, exit code 0 and the
# files equal to the sample's; a copy cut inside its archive exits 1 with the
# damaged line in its log and makes nothing.
bundle_install() {
  work=/tmp/bundle
  mkdir -p "$work/dist" "$work/cut"
  (cd /share/demo/sample && $WINE "$BIN/pak.exe" create -o "Z:$work/Setup.pak" --title "Tiny Notes" \
    --base 'C:\Tiny Notes' -j 1 .) || return 1
  $WINE "$BIN/pak.exe" bundle -o "Z:$work/dist/setup.exe" --inf Z:/share/demo/Setup.inf --stub "Z:$BIN/setup.exe" \
    "Z:$work/Setup.pak" >"$work/bundle.txt" || return 1
  tr -d '\r' <"$work/bundle.txt"

  $WINE "$work/dist/setup.exe" /S '/DIR=C:\Bundled Notes' "/LOG=Z:$work/install.log"
  status=$?
  tr -d '\r' <"$work/install.log"
  echo "setup.exe /S of the bundle: exit code $status"
  [ "$status" -eq 0 ] || return 1
  grep -q '^.\{20\}package: inside the program (' "$work/install.log" || return 1
  echo "the restored files, compared with the sample's:"
  diff -r /share/demo/sample "$WINEPREFIX/drive_c/Bundled Notes" || return 1
  echo "the same"

  # Cut in the middle of its archive, as the sizes pak printed place it.
  cut=$(tr -d '\r' <"$work/bundle.txt" |
    sed -n 's/.*setup program \([0-9]*\), Setup.inf \([0-9]*\), archive \([0-9]*\);.*/\1 + \2 + \3 \/ 2/p')
  [ -n "$cut" ] || return 1
  head -c $(($cut)) "$work/dist/setup.exe" >"$work/cut/setup.exe"
  $WINE "$work/cut/setup.exe" /S '/DIR=C:\Cut Notes' "/LOG=Z:$work/cut.log"
  status=$?
  tr -d '\r' <"$work/cut.log"
  echo "setup.exe /S of the bundle cut to $(($cut)) bytes: exit code $status"
  [ "$status" -eq 1 ] || return 1
  grep -q '^.\{20\}error: The setup file is damaged or incomplete\. Please download it again\. (' "$work/cut.log" ||
    return 1
  if [ -e "$WINEPREFIX/drive_c/Cut Notes" ] || [ "$(ls "$work/cut")" != setup.exe ]; then
    echo "the cut bundle made something"
    return 1
  fi
  echo "nothing made"
}

# Names beyond ASCII: a tree with names in code page 1252 packed by the
# 32-bit pak.exe (its default code page) and installed by the 32-bit
# setup.exe with /S; the names seen from Linux are the same UTF-8 names,
# and the files hold the same bytes.
names_install() {
  work=/tmp/names
  mkdir -p "$work/src/Übersicht" "$work/dist"
  printf 'Lies mich.\r\n' >"$work/src/Übersicht/Lies mich – zuerst.txt"
  printf 'caf\351' >"$work/src/café €.txt"
  (cd "$work/src" && $WINE "$BIN/pak.exe" create -o "Z:$work/dist/Setup.pak" --base 'C:\Names' -j 1 .) || return 1
  cp "$BIN/setup.exe" "$work/dist/"
  printf '[Setup]\r\nName=Names\r\n' >"$work/dist/Setup.inf"
  $WINE "$work/dist/setup.exe" /S '/DIR=C:\Names Installed' "/LOG=Z:$work/install.log"
  status=$?
  tr -d '\r' <"$work/install.log"
  echo "setup.exe /S: exit code $status"
  [ "$status" -eq 0 ] || return 1
  echo "the restored files, compared with the tree's:"
  ls -R "$WINEPREFIX/drive_c/Names Installed"
  cmp "$work/src/café €.txt" "$WINEPREFIX/drive_c/Names Installed/café €.txt" || return 1
  cmp "$work/src/Übersicht/Lies mich – zuerst.txt" "$WINEPREFIX/drive_c/Names Installed/Lies mich – zuerst.txt" ||
    return 1
  echo "the same"
}

# The sample package with an AppId: installed silently by the 32-bit
# setup.exe, it is in the program list (read with reg query) with its
# uninstaller; the quiet uninstall command of that entry, run as a package
# manager runs it, removes every file, the entry and, within seconds, the
# uninstaller and the directory.
uninstall_run() {
  work=/tmp/uninstall id=SetupLane.TinyNotes
  mkdir -p "$work/dist"
  (cd /share/demo/sample && $WINE "$BIN/pak.exe" create -o "Z:$work/dist/Setup.pak" --title "Tiny Notes" \
    --base 'C:\Tiny Notes' -j 1 .) || return 1
  cp "$BIN/setup.exe" "$work/dist/"
  printf '[Setup]\r\nName=Tiny Notes\r\nAppId=%s\r\nPublisher=The Tiny Notes authors\r\nVersion=1.0\r\nShortcut=tinynotes.cmd\r\n' \
    "$id" >"$work/dist/Setup.inf"
  $WINE "$work/dist/setup.exe" /S '/DIR=C:\Registered Notes' "/LOG=Z:$work/install.log"
  status=$?
  tr -d '\r' <"$work/install.log"
  echo "setup.exe /S: exit code $status"
  [ "$status" -eq 0 ] || return 1
  installed="$WINEPREFIX/drive_c/Registered Notes"
  key=
  for root in HKLM HKCU; do
    if $WINE reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id" >"$work/entry.txt" 2>/dev/null; then
      key="$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
      break
    fi
  done
  tr -d '\r' <"$work/entry.txt"
  [ -n "$key" ] || { echo "no program list entry"; return 1; }
  grep -q 'DisplayName.*REG_SZ.*Tiny Notes' "$work/entry.txt" || return 1
  grep -q 'DisplayVersion.*REG_SZ.*1\.0' "$work/entry.txt" || return 1
  quiet=$(tr -d '\r' <"$work/entry.txt" | sed -n 's/^ *QuietUninstallString *REG_SZ *//p')
  [ "$quiet" = '"C:\Registered Notes\Uninstall.exe" /UNINSTALL /S' ] || { echo "quiet command: $quiet"; return 1; }
  [ -f "$installed/Uninstall.exe" ] && [ -f "$installed/Uninstall.dat" ] || return 1

  $WINE 'C:\Registered Notes\Uninstall.exe' /UNINSTALL /S "/LOG=Z:$work/uninstall.log"
  status=$?
  tr -d '\r' <"$work/uninstall.log"
  echo "Uninstall.exe /UNINSTALL /S: exit code $status"
  [ "$status" -eq 0 ] || return 1
  if $WINE reg query "$key" >/dev/null 2>&1; then
    echo "the entry is still there"
    return 1
  fi
  for _ in $(seq 100); do
    [ -e "$installed" ] || break
    sleep 0.2
  done
  if [ -e "$installed" ]; then
    echo "left behind:"
    ls -la "$installed"
    return 1
  fi
  echo "removed: files, entry, uninstaller and directory"
}

case "${1:-}" in
  driven-install) driven_install; exit ;;
  uninstall-run) uninstall_run; exit ;;
  bundle-install) bundle_install; exit ;;
  names-install) names_install; exit ;;
esac

start_display || exit 1
start_wine
say "Wine is up"

for name in $(cat /share/gtest_programs); do
  step "$name" 600 $WINE "$BIN/$name.exe" "--gtest_output=xml:Z:$RESULTS/$name.xml"
done
step setup_exe_install 300 $WINE "$BIN/setup_driver.exe" install "$BIN/setup.exe"
step setup_exe_browse 300 $WINE "$BIN/setup_driver.exe" browse "$BIN/setup.exe"
step setup_exe_dll_planting 300 $WINE "$BIN/setup_driver.exe" plant "$BIN/setup.exe" "$BIN/planted"
step setup_exe_screenshots 600 sh "$0" driven-install
step setup_exe_bundle 300 sh "$0" bundle-install
step setup_exe_names 300 sh "$0" names-install
step setup_exe_uninstall 300 sh "$0" uninstall-run

$WINESERVER -k
say "done"
