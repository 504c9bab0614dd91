# Makes the Wine prefix once, on the boot that finishes the image: Wine's
# own setup of the prefix, window frames drawn by Wine itself, and the symbol
# font of the title-bar buttons, which this Wine does not install by itself.
set -e
. /share/guest-env.sh
start_display
say "making the Wine prefix"
$WINE wineboot -i
$WINESERVER -w
$WINE reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
$WINESERVER -w
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
grep -q '"Managed"="N"' "$WINEPREFIX/user.reg"
say "the Wine prefix is ready"
