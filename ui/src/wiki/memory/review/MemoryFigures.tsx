// "Your memory" under the all-quizzes deck: four tiles that count up, the tier distribution and
// familiarity by domain, weakest first.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { Wiki } from '../../store';
import { isInternalized, knowledgeColor, volumeFamiliarity } from '../knowledge';
import type { TodayBase } from '../today';
import { domainFamiliarity, takeHintHover, tierShares } from './figures';

const COUNT_MS = 650;

function reducedMotion(): boolean {
  return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

/** A number that eases from its last value to `value` over 650 ms (at once under reduced motion). */
function useCountUp(value: number): number {
  const [shown, setShown] = useState(() => (reducedMotion() ? value : 0));
  const from = useRef(shown);
  useEffect(() => {
    if (reducedMotion() || typeof requestAnimationFrame !== 'function') {
      from.current = value;
      setShown(value);
      return;
    }
    const start = performance.now();
    const a = from.current;
    let frame = 0;
    const step = (t: number) => {
      const x = Math.min(1, (t - start) / COUNT_MS);
      const eased = 1 - Math.pow(1 - x, 3);
      const v = Math.round(a + (value - a) * eased);
      from.current = v;
      setShown(v);
      if (x < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [value]);
  return shown;
}

function Tile({ id, value, of, suffix, label, tip, wiki }: { id: string; value: number; of?: number; suffix?: string; label: string; tip: string; wiki: Wiki }) {
  const shown = useCountUp(value);
  const [tipOn, setTipOn] = useState(false);
  return (
    <div
      className="iz-tile"
      data-tile={id}
      data-value={value}
      onMouseEnter={() => setTipOn(takeHintHover(wiki.storage, id))}
      onMouseLeave={() => setTipOn(false)}
    >
      <span className="iz-tile-number">
        <b>
          {shown}
          {suffix}
        </b>
        {of !== undefined && <span>/{of}</span>}
      </span>
      <span>{label}</span>
      {tipOn && (
        <span className="iz-tip" role="tooltip">
          {tip}
        </span>
      )}
    </div>
  );
}

export const LEGEND = {
  fresh: knowledgeColor('cold', 0),
  learning: knowledgeColor('familiar', 0.75),
  mastered: knowledgeColor('mastered', 0.95),
} as const;

export function MemoryFigures({ base, wiki }: { base: TodayBase; wiki: Wiki }) {
  const { t } = useTranslation();
  const states = base.snapshot.map((x) => x.st);
  const total = base.snapshot.length;
  const toRead = states.filter((st) => st.stage === 'cold').length;
  const inner = states.filter((st) => isInternalized(st)).length;
  const shares = tierShares(states);
  const domains = domainFamiliarity(base.snapshot);
  return (
    <>
      <h3 className="iz-divider">{t('internalize.yourMemory')}</h3>
      <div className="iz-tiles">
        <Tile id="toRead" value={toRead} of={total} label={t('internalize.tileToRead')} tip={t('internalize.tips.toRead')} wiki={wiki} />
        <Tile id="learning" value={total - toRead - inner} label={t('internalize.tileLearning')} tip={t('internalize.tips.learning')} wiki={wiki} />
        <Tile id="internalized" value={inner} of={total} label={t('internalize.tileInternalized')} tip={t('internalize.tips.internalized')} wiki={wiki} />
        <Tile id="familiarity" value={Math.round(volumeFamiliarity(states) * 100)} suffix="%" label={t('internalize.tileFamiliarity')} tip={t('internalize.tips.familiarity')} wiki={wiki} />
      </div>
      <section className="iz-card iz-distribution">
        <h3>{t('internalize.distribution')}</h3>
        <div className="iz-tier-bar" aria-hidden="true">
          {(['fresh', 'learning', 'mastered'] as const).map((k) =>
            shares[k] > 0 ? <span key={k} data-tier={k} style={{ width: shares[k] + '%', background: LEGEND[k] }} /> : null,
          )}
        </div>
        <div className="iz-legend">
          {(['fresh', 'learning', 'mastered'] as const).map((k) => (
            <span key={k} data-tier-count={k}>
              <i style={{ background: LEGEND[k] }} /> {t('internalize.tier.' + k)} {shares.counts[k]}
            </span>
          ))}
        </div>
      </section>
      <section className="iz-card iz-domains">
        <h3>
          {t('internalize.byDomain')} <small className="iz-muted">{t('internalize.weakestFirst')}</small>
        </h3>
        {domains.length === 0 ? (
          <p className="iz-muted">{t('internalize.noDomains')}</p>
        ) : (
          <ul>
            {domains.map((d) => (
              <li key={d.domain} data-domain={d.domain}>
                <span className="iz-domain-name">{d.domain === 'Other' ? t('internalize.other') : d.domain}</span>
                <span className="iz-domain-bar">
                  <span style={{ width: d.width + '%' }} />
                </span>
                <span className="iz-domain-pct">{d.percent}%</span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}
