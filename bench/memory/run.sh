#!/bin/sh
# Benchmark of the review round planner: 500 pages, 5,000
# quizzes, a year of review log. Prints the time per plan.
set -e
cd "$(dirname "$0")/../../ui"
TZ=Europe/Berlin exec npx vitest bench --run src/wiki/memory/planner.bench.ts
