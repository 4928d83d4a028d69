#!/usr/bin/env bash
# Without a display the desktop mode ends with status 101 and one line on standard error.
set -u
varzo=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" \
  timeout 60 "$varzo" >"$home/out" 2>"$home/err"
status=$?
if [ "$status" -ne 101 ]; then
  echo "exit status $status, expected 101; standard error:" >&2
  cat "$home/err" >&2
  exit 1
fi
if [ "$(wc -l <"$home/err")" -ne 1 ] || ! grep -q display "$home/err" || [ -s "$home/out" ]; then
  echo "expected one line about the display on standard error and nothing on standard output, got:" >&2
  cat "$home/err" "$home/out" >&2
  exit 1
fi
echo "no display: status 101, $(cat "$home/err")"
