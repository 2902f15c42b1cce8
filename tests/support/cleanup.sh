#!/bin/sh
# Usage: cleanup.sh TAG
# Unmounts what was left mounted under this build's test directories
# (/tmp/sorvex-test-TAG-*), deepest first, detaches the loop devices whose
# backing files lie there, and removes the directories: what a test stopped
# by its time-out could not take down itself. Another build's directories,
# of another tag, are left alone. Always succeeds.
prefix="${TMPDIR:-/tmp}/sorvex-test-$1-"
[ -n "$1" ] || exit 0
if [ "$(id -u)" = 0 ]; then
  findmnt -rn -o TARGET 2>/dev/null | grep -F "$prefix" | sort -r | while read -r point; do
    umount "$point" 2>/dev/null || umount --lazy "$point" 2>/dev/null
  done
  losetup -n -l -O NAME,BACK-FILE 2>/dev/null | while read -r device backing; do
    case "$backing" in "$prefix"*) losetup --detach "$device" 2>/dev/null ;; esac
  done
  # A test's immutable or append-only directory would stay.
  for left in "$prefix"*; do
    [ -e "$left" ] && chattr -R -i -a "$left" 2>/dev/null
  done
fi
rm -rf "$prefix"* 2>/dev/null
exit 0
