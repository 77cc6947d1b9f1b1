#!/usr/bin/env python3
"""Why the failed tests of a ctest run failed, in a few lines each: reads ctest's output (with
--output-on-failure) from the files given and prints, for each test that failed, the lines of its
output that say why (GoogleTest's failures, the sanitizers' reports, a time-out), at most
MAX_LINHAS of them. A failing test's own output can run to thousands of lines (the game's log),
which hides its verdict in the middle of a CI log that shows only its start and its end.

    scripts/falhas.py LOG...
"""

import re
import sys

MAX_LINHAS = 40

# "12/377 Test #34: Name ....***Failed  3.2 sec", and the same line of a --repeat run.
FALHOU = re.compile(r"^\s*(?:\d+/\d+ )?Test\s+#\d+: (\S+) \.*\s*\*\*\*(\w[\w ]*?)\s+[\d.]+ sec")
# The next test's lines end a test's output.
OUTRO = re.compile(r"^\s*(?:\d+/\d+ )?Test\s+#\d+: |^\s+Start\s+\d+: |^\d+% tests passed")
POR_QUE = re.compile(
    r"^\[  FAILED  \]|ERROR: |runtime error|^SUMMARY: |Timeout|Segmentation|Aborted|"
    r"terminate called|what\(\)|Tracer caught")
# A GoogleTest failure: its line and the few that follow (the values, the test's message).
FALHA = re.compile(r": Failure$")
DEPOIS = 8


def falhas(linhas):
    """(test name, verdict, lines of its output that say why) for each failed test."""
    atual = None
    resta = 0
    for l in linhas:
        l = l.rstrip("\n")
        m = FALHOU.match(l)
        if m:
            if atual:
                yield atual
            atual = (m.group(1), m.group(2), [])
            continue
        if atual and OUTRO.match(l):
            yield atual
            atual = None
            continue
        if not atual:
            continue
        if FALHA.search(l):
            resta = DEPOIS + 1
        if resta > 0 or POR_QUE.search(l):
            atual[2].append(l)
        resta -= 1
    if atual:
        yield atual


def main(paths):
    for p in paths:
        try:
            with open(p, encoding="utf-8", errors="replace") as f:
                achadas = list(falhas(f))
        except OSError:
            continue
        for nome, veredito, porque in achadas:
            print("%s (%s, %s):" % (nome, veredito.strip(), p))
            for l in porque[:MAX_LINHAS]:
                print("  " + l)
            if len(porque) > MAX_LINHAS:
                print("  ... %d more lines" % (len(porque) - MAX_LINHAS))
            if not porque:
                print("  (no failure line in its output)")


if __name__ == "__main__":
    main(sys.argv[1:])
