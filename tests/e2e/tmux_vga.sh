#!/usr/bin/env bash
# One Vga application typed field by field as a user would: each field where
# the form puts it, the Nup masked, the record checked line by line, mode 0600.
source "$(dirname "$0")/tmux_lib.sh" "$@"
RECORD_CHECK=$3

# column row answer, in reading order
fields=(
    "13 8 Pixel Nomad"
    "30 9 XY"
    "16 10 Alex Sample"
    "21 11 555-0100"
    "20 12 555-0101"
    "21 13 Riverton, ON"
    "14 14 Canada"
    "10 15 17"
    "19 16 4"
    "23 17 Yes"
    "15 18 The Attic"
    "19 19 555-0199"
    "10 20 s3cr3t pw"
    "43 10 Frost, Gloom"
    "46 11 None "
    "39 13 3 years"
    "39 15 Deluxe Paint II"
    "39 17 A week"
    "39 19 Yes, most months"
    "39 21 640x480x256 mostly"
)

start_pane 80 25 -- env TERM=xterm-256color COLORTERM=truecolor "$PROG"
to_menu
open_vga_form

# The Vga wording over the form's own.
line=$(row 12)
[ "${line:36:42}" = "How Long Have You Been A Vga Artist       " ] || fail "row 12 reads '$line'"
line=$(row 18)
[ "${line:36:36}" = "Can You release Monthly             " ] || fail "row 18 reads '$line'"

answers=()
for n in "${!fields[@]}"; do
    read -r column row_ answer <<<"${fields[n]}"
    # the trailing blank of "None " is part of the answer
    answer=${fields[n]#* * }
    answers+=("$answer")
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
        wait_cursor 16 10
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
