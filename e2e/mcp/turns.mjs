// Times a program and its reference in the same run: each call of `calls` is made `count` times
// per subject, after `warmup` untimed calls, in turns of `round` calls each whose order alternates,
// so that both meet the same load on a shared machine. Answers p50 and p99 (ms) per subject.
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

export async function inTurns(subjects, { count, warmup, round, call }) {
  for (const subject of subjects) for (let i = 0; i < warmup; i++) await call(subject);
  const times = subjects.map(() => []);
  for (let turn = 0; times[0].length < count; turn++) {
    for (let k = 0; k < subjects.length; k++) {
      const which = (k + turn) % subjects.length;
      for (let i = 0; i < round && times[which].length < count; i++) {
        const t0 = process.hrtime.bigint();
        await call(subjects[which]);
        times[which].push(Number(process.hrtime.bigint() - t0) / 1e6);
      }
    }
  }
  return times.map((list) => {
    list.sort((a, b) => a - b);
    return { p50: quantile(list, 0.5), p99: quantile(list, 0.99) };
  });
}
