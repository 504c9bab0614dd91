#!/usr/bin/env python3
"""Writes the benchmark input: about 200 MB in a directory tree, the same
bytes on every run and machine.

  gen_input.py DIR [MEGABYTES]

Three fifths are text-like (words of a made-up language, a few thousand of
them with a skewed frequency, in lines), two fifths incompressible bytes, in
files of many sizes, as a program's installation tree has them.
"""
import os
import random
import sys


def words(rng, count):
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = [12, 9, 8, 8, 7, 7, 6, 6, 6, 4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1]
    vocabulary = set()
    while len(vocabulary) < count:
        vocabulary.add("".join(rng.choices(letters, weights, k=rng.randint(1, 11))))
    return sorted(vocabulary)


def text(rng, vocabulary, cumulative, size):
    out = []
    length = 0
    while length < size:
        line = " ".join(rng.choices(vocabulary, cum_weights=cumulative, k=rng.randint(4, 16))) + "\n"
        out.append(line)
        length += len(line)
    return "".join(out).encode("ascii")[:size]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) == 3 else 200
    total = megabytes * 1000 * 1000
    rng = random.Random(20240611)
    vocabulary = words(rng, 4000)
    cumulative = []
    running = 0.0
    for rank in range(1, len(vocabulary) + 1):
        running += 1.0 / rank
        cumulative.append(running)

    text_left, noise_left = total * 3 // 5, total - total * 3 // 5
    index = 0
    while text_left > 0 or noise_left > 0:
        # Mostly small and middling files, now and then a large one.
        size = rng.choice([2_000, 15_000, 60_000, 250_000, 900_000, 4_000_000])
        size = rng.randint(size // 2, size)
        if noise_left > 0 and (text_left <= 0 or rng.random() < 0.4):
            size = min(size, noise_left)
            noise_left -= size
            path = os.path.join(root, "bin", "part%02d" % (index % 7), "data%04d.bin" % index)
            data = rng.randbytes(size)
        else:
            size = min(size, text_left)
            text_left -= size
            path = os.path.join(root, "doc", "section%02d" % (index % 11), "page%04d.txt" % index)
            data = text(rng, vocabulary, cumulative, size)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        index += 1


if __name__ == "__main__":
    main()
