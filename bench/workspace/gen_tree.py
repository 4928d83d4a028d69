#!/usr/bin/env python3
"""Writes the benchmark tree: 200,000 Markdown and text files, about 1 GB, in 2,000 folders.
A few files hold the rare word "zanzibarite" and a few carry "zanzib" in their names."""
import os, random, sys

root = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 200_000
rng = random.Random(7)
syll = ["ka", "lo", "mi", "nu", "pe", "ra", "so", "ti", "ve", "zu", "an", "el", "or", "is", "um"]
vocab = ["".join(rng.choice(syll) for _ in range(rng.randint(1, 4))) for _ in range(6000)]
pool_words = []
size = 0
while size < 24 * 1024 * 1024:
    w = rng.choice(vocab)
    if rng.random() < 0.08:
        w = w.capitalize()
    if rng.random() < 0.05:
        w += ".\n"
    pool_words.append(w)
    size += len(w) + 1
pool = " ".join(pool_words)
heads = ["# ", "## ", ""]
per_folder = 100
made = 0
total = 0
for a in range(20):
    for b in range(10):
        for c in range(10):
            folder = os.path.join(root, f"area{a}", f"topic{b}", f"part{c}")
            os.makedirs(folder, exist_ok=True)
            for k in range(per_folder):
                if made >= files:
                    break
                n = rng.randint(600, 9800)
                start = rng.randint(0, len(pool) - n - 1)
                body = pool[start:start + n]
                if made % 2000 == 0:
                    body = body[: n // 2] + " zanzibarite " + body[n // 2:]
                ext = ".md" if k % 3 else ".txt"
                name = f"note{made}{ext}" if made % 5000 else f"zanzib-{made}{ext}"
                text = rng.choice(heads) + f"Note {made}\n" + body
                with open(os.path.join(folder, name), "w") as f:
                    f.write(text)
                made += 1
                total += len(text)
print(f"{made} files, {total / 1e9:.2f} GB in {root}")
