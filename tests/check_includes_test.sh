#!/usr/bin/env bash
# The include check refuses each kind of wrong include in a small tree of its own, and
# accepts that tree without it.
set -u
script=${1:?usage: check_includes_test.sh <check-includes>}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A tree that passes: two modules that use each other's public headers, the platform layer,
# the command table and the framework with its implementation.
clean_tree() {
  local t=$1
  rm -rf "$t"
  mkdir -p "$t"/src/{base,framework/detail,lib/commands,desktop/{os/linux,vault,workspace}}
  echo '#include "framework/detail/impl.hpp"' >"$t/src/framework/app.cpp"
  echo '#pragma once' >"$t/src/framework/detail/impl.hpp"
  echo '#include "framework/app.hpp"' >"$t/src/desktop/os/linux/trash.cpp"
  echo '#include "desktop/os/trash.hpp"' >"$t/src/desktop/vault/state.cpp"
  echo '#include "desktop/vault/state.hpp"' >"$t/src/desktop/vault/vault.hpp"
  echo '#include "desktop/vault/vault.hpp"' >"$t/src/desktop/workspace/paths.cpp"
  echo '#include "desktop/vault/commands.hpp"' >"$t/src/lib/commands/table.cpp"
  echo '#include "desktop/workspace/workspace.hpp"' >"$t/src/lib/setup.cpp"
}

# expect <name> <file> <include line> <words the refusal must hold>
expect() {
  local name=$1 file=$2 line=$3 words=$4
  local t="$work/$name"
  clean_tree "$t"
  mkdir -p "$(dirname "$t/$file")"
  echo "$line" >>"$t/$file"
  local out
  if out=$("$script" "$t"); then
    echo "FAIL $name: the check accepted $file including $line"
    failures=$((failures + 1))
  elif ! grep -q "$words" <<<"$out"; then
    echo "FAIL $name: the refusal does not say \"$words\": $out"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

clean_tree "$work/clean"
if out=$("$script" "$work/clean"); then
  echo "ok clean tree"
else
  echo "FAIL the clean tree was refused: $out"
  failures=$((failures + 1))
fi

expect private-header src/desktop/workspace/paths.cpp '#include "desktop/vault/state.hpp"' \
  "only through its public header"
expect private-header-from-start-up src/lib/setup.cpp '#include "desktop/workspace/paths.hpp"' \
  "only through its public header"
expect framework-detail src/desktop/vault/state.cpp '#include "framework/detail/impl.hpp"' \
  "only the framework may include its implementation"
expect framework-detail-in-tests tests/framework/app_test.cpp '#include "framework/detail/impl.hpp"' \
  "only the framework may include its implementation"
expect table-reaches-platform src/lib/commands/table.cpp '#include "desktop/os/trash.hpp"' \
  "must not reach into the platform layer"
expect module-loop src/desktop/vault/state.cpp '#include "desktop/workspace/workspace.hpp"' \
  "in a loop"
exit $((failures > 0))
