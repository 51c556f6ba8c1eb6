#!/usr/bin/env python3
"""The console colours for real: runs a Windows check program under Wine in a tmux pane,
whose terminal Wine shows the program as a console, reads the screen back with its
colours and checks that each coloured word is in its colour and that the text after it
has the colours the text had before it (the console's start colours).

Usage: console_colours.py WORD=SGR[,WORD=SGR...] COUNT WINE PROGRAM [ARGUMENT...]
where COUNT is how often the words appear in all, e.g. "ok=32,FAILED=31" 4.
"""
import os
import re
import subprocess
import sys
import time

SGR = re.compile(r"\x1b\[([0-9;]*)m")


def coloured_cells(screen):
    """Each visible character with the foreground colour it is shown in (None: default)."""
    cells = []
    foreground = None
    for line in screen.split("\n"):
        at = 0
        for match in SGR.finditer(line):
            cells += [(c, foreground) for c in line[at:match.start()]]
            codes = [int(code) if code else 0 for code in match.group(1).split(";")]
            index = 0
            while index < len(codes):
                code = codes[index]
                if code in (0, 39):
                    foreground = None
                elif 30 <= code <= 37 or 90 <= code <= 97:
                    foreground = code
                elif code in (38, 48):
                    # Extended colours: 38;5;N or 38;2;R;G;B.
                    width = 3 if codes[index + 1:index + 2] == [5] else 5
                    if code == 38:
                        foreground = tuple(codes[index:index + width])
                    index += width - 1
                index += 1
            at = match.end()
        cells += [(c, foreground) for c in line[at:]]
        cells.append(("\n", foreground))
    return cells


def main():
    words = {word: int(code) for word, code in (pair.split("=") for pair in sys.argv[1].split(","))}
    count = int(sys.argv[2])
    wine, program, arguments = sys.argv[3], sys.argv[4], sys.argv[5:]
    server = "brimlet-console-%d" % os.getpid()
    tmux = ["tmux", "-L", server, "-f", "/dev/null"]
    # TERM stays unset for the program, so that no terminal description is found and the
    # console layer colours the words; the pane stays open until the screen is read.
    command = " ".join(
        ["env", "-u", "TERM", "WINEDEBUG=-all", wine, program]
        + arguments
        + ["; tmux -L", server, "wait-for -S finished; sleep 60"]
    )
    subprocess.run(tmux + ["new-session", "-d", "-x", "200", "-y", "40", command], check=True)
    try:
        subprocess.run(tmux + ["wait-for", "finished"], check=True, timeout=120)
        screen = subprocess.run(
            tmux + ["capture-pane", "-p", "-e"], check=True, capture_output=True, text=True
        ).stdout
    finally:
        subprocess.run(tmux + ["kill-server"], check=False)

    cells = coloured_cells(screen)
    text = "".join(c for c, _ in cells)
    print(SGR.sub("", screen).rstrip())
    failures = []
    found = [
        (m.start(), m.group(0)) for m in re.finditer(r"\b(%s)\b" % "|".join(map(re.escape, words)), text)
    ]
    if len(found) != count:
        failures.append("expected %d coloured words, found %d: %s" % (count, len(found), found))
    start_colour = cells[0][1] if cells else None
    for at, word in found:
        word_colours = {colour for _, colour in cells[at:at + len(word)]}
        if word_colours != {words[word]}:
            failures.append('"%s" at %d is shown in %s, not %d' % (word, at, word_colours, words[word]))
        before = cells[at - 1][1]
        after = next((colour for c, colour in cells[at + len(word):] if not c.isspace()), start_colour)
        if before != start_colour or after != start_colour:
            failures.append(
                '"%s" at %d: colour before %s, after %s, start colour %s' % (word, at, before, after, start_colour)
            )
    if "test result: " not in text:
        failures.append("the summary line is missing")
    for failure in failures:
        print("FAILED:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
