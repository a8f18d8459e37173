#!/usr/bin/env bash
# Sets everything up (scripts/setup.sh), then writes a small sample repository through the
# database layer and shows what the file holds with udbdump.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KW_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
sample="$build/sample.kwdb"
rm -f "$sample"
"$build/tools/udbdump/udbdump" --sample "$sample"
echo
echo "The sample is a complete SQLite database as well; its tables through SQL:"
sqlite3 "$sample" "SELECT name, rootpage FROM sqlite_schema ORDER BY rootpage"
