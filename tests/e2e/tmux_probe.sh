#!/usr/bin/env bash
# Over ssh a multiplexer's variable (TMUX, STY) does not arrive and TERM says
# xterm-256color, whose terminfo promises REP and erase in colour. tmux 3.3a
# repeats only ASCII and GNU screen neither repeats nor erases in colour: what
# the terminal shows must be what the same program shows with the variable
# set, title, menu and a move in it, cell by cell and colour by colour.
#   tmux_probe.sh PROG PANE_RUN RECORD_CHECK tmux|screen DIFFERENTIAL
source "$(dirname "$0")/lib.sh"
tmux_test "$@"
WHERE=$4
DIFF=$5

export SCREENDIR=$TMP/screens
mkdir -m 700 "$SCREENDIR"
printf 'startup_message off\nautodetach off\n' >"$TMP/screenrc"

# A session of its own per run; each one the program alone, or inside screen.
start_run() {
    local name=$1 variable=$2 dir=$TMP/$1
    mkdir -p "$dir"
    local -a run=(env TERM=xterm-256color "$PROG")
    [ "$variable" = unset ] && run=(env -u TMUX -u STY TERM=xterm-256color "$PROG")
    if [ "$WHERE" = screen ]; then
        run=(env SCREENDIR="$SCREENDIR" screen -c "$TMP/screenrc" -S "lumo-$name" "${run[@]}")
    fi
    tm new-session -d -s "$name" -x 80 -y 25 -c "$WORK" -- "$PANE_RUN" "$dir" -- "${run[@]}" \; \
        set -s escape-time 0 \; set -g remain-on-exit on \; set -g status off
}

start_run trusted set
start_run probed unset
on_run() { T="=$1:0.0"; }

# The same screen in both, once the fades have settled: each cell's look (a
# half block may go either way round, as the frames that came before had it).
looks() { screen_e | "$DIFF" looks 80 25; }
same_screen() {
    on_run trusted
    local want got
    want=$(looks)
    on_run probed
    got=$(looks)
    [ "$want" = "$got" ]
}
both() {
    on_run trusted
    keys "$@"
    on_run probed
    keys "$@"
}
settled() {
    local label=$1 a b
    on_run trusted
    wait_text "$label"
    on_run probed
    wait_text "$label"
    local end=$(($(now_ms) + 10000))
    until same_screen; do
        if [ "$(now_ms)" -ge "$end" ]; then
            on_run trusted
            a=$(screen_e | cat -v)
            on_run probed
            b=$(screen_e | cat -v)
            diff <(echo "$a") <(echo "$b") | head -12 >&2
            fail "at '$label' the screen differs from the one with the multiplexer's variable set"
        fi
        sleep 0.05
    done
}

settled "..Hit ne Key 2 kontinue.."
both Space
settled "Exit"
sleep 1  # the menu's fade in is over: the screens must still agree
settled "Exit"
both Down
sleep 0.5
settled "Exit"
