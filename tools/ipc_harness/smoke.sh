#!/bin/sh
# Smoke test of the headless IPC harness: a fact, refusals, a vault call, the SQL plug-in and
# a command that logs, in fresh folders.
set -eu
harness=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$(printf '%s\n' \
  '{"cmd":"desktop_os","id":1}' \
  '{"cmd":"desktop_os","label":"web-1","id":2}' \
  '{"cmd":"vault_status","id":3}' \
  '{"cmd":"Vault_status","id":4}' \
  '{"cmd":"plugin:sql|load","args":{"db":"sqlite:smoke.db"},"id":5}' \
  '{"cmd":"plugin:sql|load","args":{"db":"sqlite:refused.db"},"label":"web-1","id":6}' \
  '{"cmd":"plugin:sql|load","args":{"db":"sqlite:remote.db"},"origin":"https://example.com","id":7}' \
  '{"cmd":"plugin:updater|check","id":8}' \
  '{"cmd":"plugin:sql|load","args":{"db":"sqlite:../up.db"},"id":9}' \
  '{"cmd":"boot_shown","id":10}' |
  HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" "$harness")
echo "$out"
echo "$out" | grep -qx '{"ok":true,"reply":"linux","id":1}'
echo "$out" | grep -q '"ok":false,"error":"ipc refused: .*"id":2}'
echo "$out" | grep -q '"ok":true,"reply":{.*"workspace":null.*"id":3}'
echo "$out" | grep -qx '{"ok":false,"error":"Command Vault_status not found","id":4}'
echo "$out" | grep -qx '{"ok":true,"reply":"sqlite:smoke.db","id":5}'
echo "$out" | grep -qx '{"ok":false,"error":"Command plugin:sql|load not allowed by ACL","id":6}'
echo "$out" | grep -qx '{"ok":false,"error":"Command plugin:sql|load not allowed by ACL","id":7}'
echo "$out" | grep -qx '{"ok":false,"error":"Command plugin:updater|check not allowed by ACL","id":8}'
echo "$out" | grep -q '{"ok":false,"error":"invalid connection string: sqlite:../up.db","id":9}'
echo "$out" | grep -qx '{"ok":true,"reply":null,"id":10}'
# One answer line per call and nothing else: log records go to standard error.
test "$(echo "$out" | wc -l)" -eq 10
! echo "$out" | grep -qv '^{"ok":'
test -f "$dir/config/com.varzo.app/smoke.db"
test ! -e "$dir/config/com.varzo.app/refused.db"
test ! -e "$dir/config/com.varzo.app/remote.db"
test ! -e "$dir/config/up.db"
