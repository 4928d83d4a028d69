#!/bin/sh
# Smoke test of the headless IPC harness: a fact, a refusal and a vault call in fresh folders.
set -eu
harness=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$(printf '%s\n' \
  '{"cmd":"desktop_os","id":1}' \
  '{"cmd":"desktop_os","label":"web-1","id":2}' \
  '{"cmd":"vault_status","id":3}' \
  '{"cmd":"Vault_status","id":4}' |
  HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" "$harness")
echo "$out"
echo "$out" | grep -qx '{"ok":true,"reply":"linux","id":1}'
echo "$out" | grep -q '"ok":false,"error":"ipc refused: .*"id":2}'
echo "$out" | grep -q '"ok":true,"reply":{.*"workspace":null.*"id":3}'
echo "$out" | grep -qx '{"ok":false,"error":"Command Vault_status not found","id":4}'
