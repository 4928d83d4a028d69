#!/usr/bin/env bash
# A second launch hands over to the running program and ends at once; the first keeps running.
set -u
varzo=$1
"$varzo" >/dev/null 2>&1 &
first=$!
trap 'kill $first 2>/dev/null; wait $first 2>/dev/null' EXIT
# Wait until the first instance owns its name on the session bus.
for _ in $(seq 1 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner com.varzo.app 2>/dev/null | grep -q true && break
  sleep 0.1
done
if ! timeout 20 "$varzo" >/dev/null 2>&1; then
  echo "the second launch did not hand over and end" >&2
  exit 1
fi
if ! kill -0 "$first" 2>/dev/null; then
  echo "the first instance ended when the second launched" >&2
  exit 1
fi
echo "second launch handed over"
