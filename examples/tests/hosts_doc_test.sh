#!/usr/bin/env bash
# docs/hosts.md lists the Lua API functions the module imports; the list must be the module's.
#   hosts_doc_test.sh MODULE NM DOC
set -euo pipefail
module="$1" nm="$2" doc="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$nm" -D --undefined-only "$module" | awk '$1 == "U" && $2 ~ /^lua/ { sub(/@.*/, "", $2); print $2 }' | sort > "$work/imported"
# The first ```text block after the heading of section 1.
awk '/^### 1\./ { section = 1 } section && /^```text$/ { inside = 1; next } inside && /^```$/ { exit } inside' "$doc" | sort > "$work/listed"
[ -s "$work/imported" ] || { echo "hosts_doc_test: $nm found no Lua imports in $module" >&2; exit 1; }
if ! diff -u "$work/listed" "$work/imported" > "$work/diff"; then
  echo "hosts_doc_test: $doc does not list the Lua API that $module imports (- listed, + imported):" >&2
  cat "$work/diff" >&2
  exit 1
fi
