# The guest's Wine, sourced by its jobs: a 32-bit prefix kept in the image,
# one persistent wineserver and a virtual display without a window manager.
export HOME=/root
export WINEPREFIX=/root/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export DISPLAY=:99
# Without address-space randomization, as on the host: with it, a start of
# Wine now and then fails to map its shared user data and ends at once.
WINE="setarch i686 -R /usr/lib/wine/wine"
WINESERVER=/usr/lib/wine/wineserver32

# A line on the console, with the guest's uptime.
say() { printf '[%s s] %s\n' "$(cut -d' ' -f1 /proc/uptime)" "$*"; }

# Starts Xvfb on DISPLAY and waits until it answers.
start_display() {
  Xvfb :99 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.log 2>&1 &
  for _ in $(seq 150); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  say "the virtual display did not start:"
  cat /tmp/xvfb.log
  return 1
}
