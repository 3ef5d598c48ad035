#!/usr/bin/env python3
"""How much a bit of position would settle for a word with "%" of two characters.

    bench/halves.py COLLECTION/jst.mdb X Y

Counts, over every content of maindata, the documents that a search for
X%Y must read today (both characters, not the pair XY), how many of them
hold X%Y, and how many of them the index could settle if it knew for each
character the halves (or quarters) of a text it stands in: X's first
place in an earlier part than Y's last settles a match, a later part
settles none.
"""
import sqlite3
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    db = sqlite3.connect(sys.argv[1])
    x, y = sys.argv[2], sys.argv[3]
    candidates = holds = 0
    settled = {2: [0, 0], 4: [0, 0]}  # parts: [matches settled, misses settled]
    for (text,) in db.execute("SELECT content FROM maindata"):
        if not isinstance(text, str) or x not in text or y not in text or x + y in text:
            continue
        candidates += 1
        first_x, last_y = text.find(x), text.rfind(y)
        holds += first_x < last_y
        for parts, counts in settled.items():
            a, b = first_x * parts // len(text), last_y * parts // len(text)
            counts[0] += a < b
            counts[1] += a > b
    print(f"{candidates} candidates, {holds} hold {x}%{y}")
    for parts, (yes, no) in settled.items():
        print(f"{parts} parts: {yes} matches and {no} misses settled, {candidates - yes - no} left to read")


if __name__ == "__main__":
    main()
