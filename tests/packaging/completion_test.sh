#!/usr/bin/env bash
# The bash completion of kwtool, as bash runs it: for each line of the table below, the words
# typed so far go into COMP_WORDS, the completion function runs in a fresh bash in a folder with
# a few files, and the candidates (sorted) must be exactly the expected ones.
#
# Usage: completion_test.sh COMPLETION_SCRIPT
set -euo pipefail
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch notes.kwdb other.kwdb OLD.KWDB a.kwdx b.html c.opml d.txt e.md f.png g.htm

# words typed (the last one is the word being completed; "" for an empty one) | expected candidates
cases=$(cat <<'TABLE'
kwtool im                                  | import
kwtool re                                  | refs reindex
kwtool ""                                  | --help check export help import list new refs reindex search show
kwtool --                                  | --help
kwtool list ""                             | OLD.KWDB notes.kwdb other.kwdb sub
kwtool check n                             | notes.kwdb
kwtool new o                               | other.kwdb
kwtool list notes.kwdb ""                  |
kwtool show notes.kwdb ""                  |
kwtool import notes.kwdb ""                | a.kwdx b.html c.opml d.txt g.htm sub
kwtool import notes.kwdb --format ""       | ecco html kwdx opml text
kwtool import notes.kwdb --format h        | html
kwtool import notes.kwdb --format html ""  | a.kwdx b.html c.opml d.txt g.htm sub
kwtool import --format text ""             | OLD.KWDB notes.kwdb other.kwdb sub
kwtool import notes.kwdb a.kwdx --         | --format --help
kwtool import notes.kwdb a.kwdx ""         |
kwtool export notes.kwdb ""                |
kwtool export notes.kwdb 12 ""             | a.kwdx b.html c.opml e.md g.htm sub
kwtool export notes.kwdb 12 e              | e.md
kwtool search notes.kwdb bird --           | --and --full-match --help
kwtool search notes.kwdb --and ""          |
kwtool reindex --                          | --help --language
kwtool reindex notes.kwdb --language en    | english
kwtool reindex notes.kwdb --language ge    | german
kwtool refs --format ""                    |
kwtool help s                              | search show
kwtool help ""                             | check export import list new refs reindex search show
kwtool help show ""                        |
TABLE
)

passed=0
failed=0
while IFS='|' read -r typed expected; do
    [[ -z ${typed// /} ]] && continue
    eval "words=($typed)"
    got=$(bash --norc --noprofile -c '
        source "$1"; shift
        COMP_WORDS=("$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _kwtool
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' \
        bash "$script" "${words[@]}" 2>&1 | sed 's/ *$//')
    want=$(echo $expected)
    if [[ $got == "$want" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL: %s\n   expected: %s\n   got:      %s\n' "$typed" "$want" "$got"
    fi
done <<<"$cases"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
