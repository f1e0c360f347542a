#!/usr/bin/env bash
# One Vga application typed field by field as a user would: each field where
# the form puts it, the Nup masked, the record checked line by line, mode 0600.
source "$(dirname "$0")/lib.sh"
tmux_test "$@"
RECORD_CHECK=$3

# The answers in reading order, each typed where the form reads its field.
answers=(
    "Pixel Nomad"
    "XY"
    "Alex Sample"
    "555-0100"
    "555-0101"
    "Riverton, ON"
    "Canada"
    "17"
    "4"
    "Yes"
    "The Attic"
    "555-0199"
    "s3cr3t pw"
    "Frost, Gloom"
    "None "
    "3 years"
    "Deluxe Paint II"
    "A week"
    "Yes, most months"
    "640x480x256 mostly"
)

start_pane 80 25 -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
to_menu
open_vga_form

# The Vga wording over the form's own.
line=$(row 12)
[ "${line:36:42}" = "How Long Have You Been A Vga Artist       " ] || fail "row 12 reads '$line'"
line=$(row 18)
[ "${line:36:36}" = "Can You release Monthly             " ] || fail "row 18 reads '$line'"

for n in "${!answers[@]}"; do
    read -r column row_ <<<"${FIELDS[n]}"
    answer=${answers[n]}  # the trailing blank of "None " is part of it
    wait_cursor "$column" "$row_"
    type_text "$answer"
    wait_cursor $((column + ${#answer})) "$row_"
    shown=$answer
    [ "$n" -eq 12 ] && shown=$(printf '%*s' ${#answer} '' | tr ' ' '*')
    line=$(row "$row_")
    [ "${line:column-1:${#answer}}" = "$shown" ] ||
        fail "field $((n + 1)) shows '${line:column-1:${#answer}}', not '$shown'"
    if [ "$n" -eq 12 ] && screen_has "s3cr3t"; then fail "the Nup shows in clear"; fi
    keys Enter
    if [ "$n" -eq 1 ]; then
        wait_cursor ${FIELDS[2]}
        [ -s "$WORK/XY-Vga.app" ] || fail "no record created after the abbreviation"
    fi
done

# Back to the menu, entry 1 highlighted, no cursor.
wait_highlight 6
[ "$(pane '#{cursor_flag}')" = 0 ] || fail "the cursor shows on the menu"

[ "$(ls "$WORK")" = "XY-Vga.app" ] || fail "the folder holds: $(ls "$WORK")"
mode=$(stat -c %a "$WORK/XY-Vga.app")
[ "$mode" = 600 ] || fail "the record's mode is $mode, not 600"
"$RECORD_CHECK" whole "$WORK/XY-Vga.app" "..Lumo VGA Application.." "" "Time: " "Release Monthly: " "Resolution: " \
    "${answers[@]}" || fail "the record is not what was typed"

exit_from_menu
check_stty_restored
echo PASS
