#!/usr/bin/env bash
# Record names as applicants may make them reach the inbox whole under the
# door's name for them: hidden, with a leading dash, blanks and glob
# characters, with dots that a folder's own names have.
source "$(dirname "$0")/lib.sh"
door_test "$@"

# pane | abbreviation typed | the record's own name
cases=(
    "hidden|.hidden|.hidden-ansi.app"
    "dash|-rf *|-rf *-ansi.app"
    "dots|../x|.._x-ansi.app"
)
open_door
panes=()
for row in "${cases[@]}"; do
    IFS='|' read -r pane typed _ <<<"$row"
    ABBREVIATION[$pane]=$typed
    start_door_client "$pane"
    panes+=("$pane")
done
to_form "${panes[@]}"
walk_fields 1 20 "${panes[@]}"
leave "${panes[@]}"
for pane in "${panes[@]}"; do
    [ "$(status_of "$pane")" = "exit 1" ] || fail "$pane did not end with exit 1"
done
wait_none_left

for row in "${cases[@]}"; do
    IFS='|' read -r pane typed name <<<"$row"
    mapfile -t got < <(find "$SPOOL/inbox" -maxdepth 1 -type f -name "*Z-??????????-$(printf '%q' "$name")")
    [ "${#got[@]}" -eq 1 ] || fail "$pane: ${#got[@]} records named *-$name in: $(ls -A "$SPOOL/inbox")"
    answers=("${WORKED[@]}")
    answers[1]=$typed
    "$RECORD_CHECK" whole "${got[0]}" "..Lumo Ansi Application.." \
        "How many pics: " "Time: " "Fonts/Full Pics: " "Comics: " "${answers[@]}" ||
        fail "$pane: the record is not what was typed"
done
[ "$(find "$SPOOL/inbox" -maxdepth 1 -type f | wc -l)" -eq "${#cases[@]}" ] || fail "more in the inbox: $(ls -A "$SPOOL/inbox")"
echo PASS
