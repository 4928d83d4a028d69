// The navigation's today indicator: the share of today's goal answered, as a ring linking to
// the review view. Nothing is shown before the first answer of the day.
import { useTranslation } from 'react-i18next';
import { Link } from 'react-router';
import { wikiStore, type Wiki } from '../store';
import { useTodayBase } from './today';
import './today.css';

export function TodayIndicator({ size = 32, showLabel = false, className = '', wiki = wikiStore }: { size?: number; showLabel?: boolean; className?: string; wiki?: Wiki }) {
  const { t } = useTranslation();
  const base = useTodayBase(wiki);
  const percent = base?.percent ?? 0;
  if (percent <= 0) return null;
  const r = (size - 3) / 2;
  const c = 2 * Math.PI * r;
  return (
    <Link to="/internalize" className={'qv-today ' + className} aria-label={t('internalize.todayLabel', { percent })} data-today-percent={percent}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle cx={size / 2} cy={size / 2} r={r} fill="none" stroke="var(--border)" strokeWidth={3} />
        <circle
          className="qv-today-arc"
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          stroke="var(--qv-warm, #e0a526)"
          strokeWidth={3}
          strokeLinecap="round"
          strokeDasharray={`${(c * percent) / 100} ${c}`}
          transform={`rotate(-90 ${size / 2} ${size / 2})`}
          style={{ ['--qv-arc' as string]: String(c) }}
        />
        <text x="50%" y="50%" dominantBaseline="central" textAnchor="middle" fontSize={percent >= 100 ? 9 : 10} fill="currentColor">
          {percent}
        </text>
      </svg>
      {showLabel && <span className="qv-today-label">{t('internalize.today')}</span>}
    </Link>
  );
}

/** The slot's indicator: 32 px in the side rail. */
export function TodayRing() {
  return <TodayIndicator size={32} />;
}
