#!/usr/bin/env python3
"""Reads `tmux capture-pane -p -e` on stdin and prints each row as the cells
look: a half block either way round, a blank and a full block, are the same
look where their colours are (two frame histories may draw a cell either way)."""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
HALVES = {"▀": ("tb", False), "▄": ("tb", True), "▌": ("lr", False), "▐": ("lr", True)}


def colours(params, fg, bg, attrs):
    p = [int(x) if x else 0 for x in params.replace(":", ";").split(";")] if params else [0]
    i = 0
    while i < len(p):
        n = p[i]
        if n == 0:
            fg, bg, attrs = "d", "d", frozenset()
        elif n in (38, 48) and i + 1 < len(p):
            if p[i + 1] == 5 and i + 2 < len(p):
                value, i = "i%d" % p[i + 2], i + 2
            elif p[i + 1] == 2 and i + 4 < len(p):
                value, i = "#%02x%02x%02x" % tuple(p[i + 2:i + 5]), i + 4
            else:
                value = "d"
            if n == 38:
                fg = value
            else:
                bg = value
        elif 30 <= n <= 37 or 90 <= n <= 97:
            fg = "i%d" % (n - 30 if n < 90 else n - 82)
        elif 40 <= n <= 47 or 100 <= n <= 107:
            bg = "i%d" % (n - 40 if n < 100 else n - 92)
        elif n == 39:
            fg = "d"
        elif n == 49:
            bg = "d"
        else:
            attrs = attrs | {n}
        i += 1
    return fg, bg, attrs


def look(ch, fg, bg, attrs):
    if ch == " ":
        return "solid " + bg
    if ch == "█":
        return "solid " + fg
    if ch in HALVES:
        axis, flipped = HALVES[ch]
        first, second = (bg, fg) if flipped else (fg, bg)
        return "solid " + first if first == second else "%s %s %s" % (axis, first, second)
    return "%s %s %s %s" % (ch, fg, bg, sorted(attrs))


fg, bg, attrs = "d", "d", frozenset()  # tmux carries them from row to row
for line in sys.stdin.read().split("\n"):
    cells, at = [], 0
    for m in SGR.finditer(line):
        cells += [look(ch, fg, bg, attrs) for ch in line[at:m.start()]]
        fg, bg, attrs = colours(m.group(1), fg, bg, attrs)
        at = m.end()
    cells += [look(ch, fg, bg, attrs) for ch in line[at:]]
    print("|".join(cells))
