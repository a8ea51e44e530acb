#!/usr/bin/env bash
# docs/hosts.md lists the Lua API functions the module imports, per Lua version; the list must be
# the module's.
#   hosts_doc_test.sh MODULE NM DOC [LUA_VERSION]   (5.1 when not given)
set -euo pipefail
module="$1" nm="$2" doc="$3" version="${4:-5.1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$nm" -D --undefined-only "$module" | awk '$1 == "U" && $2 ~ /^lua/ { sub(/@.*/, "", $2); print $2 }' | sort > "$work/imported"
# The first ```text block after "For Lua VERSION" in section 1, a name per word.
awk -v version="For Lua $version" '/^### 1\./ { section = 1 } section && index($0, version) == 1 { found = 1 }
  found && /^```text$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$doc" | tr -s ' ' '\n' | sed '/^$/d' | sort > "$work/listed"
[ -s "$work/imported" ] || { echo "hosts_doc_test: $nm found no Lua imports in $module" >&2; exit 1; }
if ! diff -u "$work/listed" "$work/imported" > "$work/diff"; then
  echo "hosts_doc_test: $doc does not list the Lua API that $module imports (- listed, + imported):" >&2
  cat "$work/diff" >&2
  exit 1
fi
