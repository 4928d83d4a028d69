// The "For you" cards beside the round: new knowledge, the week, the check-in history and the
// growth chart, over the figures of `useForYouFigures`.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Link, useNavigate } from 'react-router';
import type { Node } from '../../records';
import { useWiki, type Wiki } from '../../store';
import { dayKey, keyNoon } from '../calendar';
import { isInternalized } from '../knowledge';
import { KnowledgeDot } from '../KnowledgeDot';
import { reviewIntervalDays } from '../model';
import {
  LOCAL_COUNTS_KEY, checkInCalendar, checkInCounts, growthSeries, historyStart, internalizedEventsFor, newsGroups, recentlyRead,
  statDayNoons, weekSummary, type CalendarDay,
} from '../stats';
import { readKey, writeKey } from '../storage';
import type { TodayBase } from '../today';
import { daysAgo, dayLine, growthPaths, historyGrid } from './figures';

export const HISTORY_OPEN_KEY = 'varzo.checkInHistoryOpen';

function localCounts(wiki: Wiki) {
  try {
    const v = JSON.parse(readKey(wiki.storage, LOCAL_COUNTS_KEY) ?? '{}');
    return v && typeof v === 'object' ? v : {};
  } catch {
    return {};
  }
}

/** The news, recent pages, week, calendar and growth of the active volume; records its new internalized events. */
export function useForYouFigures(wiki: Wiki, base: TodayBase) {
  const events = useWiki((s) => s.internalizedEvents, wiki);
  const stats = useWiki((s) => s.dailyStats, wiki);
  const trees = useWiki((s) => s.trees, wiki);
  const allNodes = useWiki((s) => s.nodes, wiki);
  const log = useWiki((s) => s.reviewLog, wiki);
  const scoped = useWiki((s) => s.reviewLogScoped, wiki);
  const loaded = useWiki((s) => s.recordVolumes, wiki);
  const user = useWiki((s) => s.user, wiki) as { created_at?: string; createdAt?: string } | null;
  const minute = Math.floor(wiki.now() / 60_000);
  const figures = useMemo(() => {
    const now = wiki.now();
    const volumeEvents = events.filter((e) => e.treeId === base.treeId);
    const quizCount = new Map<string, number>();
    const open = new Map<string, number>();
    for (const i of base.items) {
      quizCount.set(i.quiz.nodeId, (quizCount.get(i.quiz.nodeId) ?? 0) + 1);
      if (i.attempts.length === 0) open.set(i.quiz.nodeId, (open.get(i.quiz.nodeId) ?? 0) + 1);
    }
    const news = newsGroups(base.nodes, (id) => quizCount.get(id) ?? 0);
    const newsIds = new Set(news.flatMap((g) => g.items.map((i) => i.node.id)));
    const recent = recentlyRead(base.snapshot, (id) => open.get(id) ?? 0, now, newsIds);
    const counts = checkInCounts({
      answers: log,
      pages: allNodes,
      trees,
      activeTreeId: base.treeId,
      answersIn: (id) => !scoped || loaded.includes(id),
      localCount: localCounts(wiki),
    });
    const start = historyStart(user?.created_at ?? user?.createdAt ?? null, [...(counts.earliest !== undefined ? [counts.earliest] : []), ...statDayNoons(stats)], now);
    const calendar = checkInCalendar({
      start,
      now,
      stats,
      counts: counts.counts,
      today: { treeId: base.treeId, goal: base.status.goal, answered: base.status.answered, checkedIn: base.status.checkedIn },
    });
    const onDays = new Set(calendar.days.filter((d) => d.state === 'on').map((d) => d.key));
    const internalizedIds = new Set(base.snapshot.filter((x) => isInternalized(x.st)).map((x) => x.n.id));
    const goals: Record<string, number | undefined> = {};
    for (const d of stats) if (d.treeId === base.treeId && d.goal !== undefined) goals[d.date] = d.goal;
    const week = weekSummary({ pages: base.nodes, events: volumeEvents, entries: base.entries, now, internalizedIds, goalsByDay: goals, todayGoal: base.status.goal });
    week.days = week.days.map((d) => ({ ...d, checkedIn: onDays.has(d.key) }));
    const internalizedPages = base.snapshot.filter((x) => isInternalized(x.st));
    const series = [
      ...growthSeries(stats.filter((d) => d.treeId === base.treeId), base.nodes, now),
      { date: base.day, total: base.nodes.length, internalized: internalizedPages.length },
    ];
    const meanInterval = internalizedPages.length
      ? Math.round(internalizedPages.reduce((s, x) => s + reviewIntervalDays(x.n.S, base.params), 0) / internalizedPages.length)
      : null;
    const newEvents = internalizedEventsFor(base.snapshot, volumeEvents, now, base.params);
    return { news, recent, calendar, week, series, internalizedNow: internalizedPages.length, meanInterval, newEvents };
    // The minute keeps "recently read" and the history start moving with the clock.
  }, [wiki, base, events, stats, trees, allNodes, log, scoped, loaded, user, minute]);
  useEffect(() => {
    if (figures.newEvents.length > 0) void wiki.recordInternalizedEvents(figures.newEvents);
  }, [wiki, figures.newEvents]);
  return figures;
}
export type ForYouFigures = ReturnType<typeof useForYouFigures>;

function whenText(t: (k: string, o?: Record<string, unknown>) => string, at: string, today: string): string {
  const ms = Date.parse(at);
  const n = Number.isNaN(ms) ? 0 : daysAgo(dayKey(ms), today);
  return n === 0 ? t('internalize.news.today') : n === 1 ? t('internalize.news.yesterday') : t('internalize.news.daysAgo', { count: n });
}

export function NewsCard({ base, figures }: { base: TodayBase; figures: ForYouFigures }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { news, recent } = figures;
  const stateOf = new Map(base.snapshot.map((x) => [x.n.id, x.st]));
  return (
    <section className="iz-card iz-news">
      <h3>{t('internalize.news.title')}</h3>
      {news.length === 0 && recent.length === 0 && (
        <p className="iz-muted">{base.nodes.length > 0 ? t('internalize.news.caughtUp') : t('internalize.news.nothing')}</p>
      )}
      {news.length === 0 && recent.length > 0 && <p className="iz-muted">{t('internalize.news.caughtUp')}</p>}
      {news.map((g) => (
        <div key={g.domain} className="iz-news-group" data-domain={g.domain}>
          <p className="iz-news-domain">
            <b>{g.domain === 'Other' ? t('internalize.other') : g.domain}</b> <span>{t('internalize.news.unread', { count: g.items.length })}</span>
          </p>
          <ul>
            {g.items.map((it) => (
              <li key={it.node.id}>
                <button type="button" className="iz-news-item" data-news={it.node.id} onClick={() => navigate('/node/' + it.node.id, { state: { from: 'internalize' } })}>
                  <span className="iz-news-title">{it.node.title}</span>
                  <span className="iz-muted">
                    {whenText(t, it.at, base.day)} · {t('internalize.news.minutes', { minutes: it.minutes })}
                  </span>
                  <span className={'iz-tag iz-tag-' + it.kind}>{it.kind === 'new' ? t('toc.newBadge') : t('toc.updatedBadge')}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      ))}
      {recent.length > 0 && (
        <div className="iz-recent">
          <p className="iz-news-domain">
            <b>{t('internalize.news.recentlyRead')}</b>
          </p>
          <ul>
            {recent.map((r) => (
              <li key={r.node.id}>
                <Link to={'/node/' + r.node.id} state={{ from: 'internalize' }} className="iz-news-item">
                  <KnowledgeDot state={stateOf.get(r.node.id) ?? null} size={10} />
                  <span className="iz-news-title">{r.node.title}</span>
                  <span className="iz-muted">{r.open > 0 ? t('internalize.news.toAnswer', { count: r.open }) : t('internalize.news.allAnswered')}</span>
                </Link>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}

function DayCircle({ day, today, goal, answered, label }: { day: { key: string; checkedIn: boolean }; today: boolean; goal: number; answered: number; label: string }) {
  const { t, i18n } = useTranslation();
  const narrowDay = new Intl.DateTimeFormat(i18n.language, { weekday: 'narrow', timeZone: 'UTC' }).format(new Date(day.key + 'T12:00:00Z'));
  if (day.checkedIn) return <span className="iz-day iz-day-on" data-day={day.key} aria-label={label}>✓</span>;
  if (today && goal > 0) {
    const r = 13;
    const c = 2 * Math.PI * r;
    const share = Math.min(1, answered / goal);
    return (
      <span className="iz-day iz-day-progress" data-day={day.key} title={t('internalize.todayProgress', { answered, goal })}>
        <svg width={30} height={30} aria-hidden="true">
          <circle cx={15} cy={15} r={r} fill="none" stroke="var(--border)" strokeWidth={3} />
          <circle cx={15} cy={15} r={r} fill="none" stroke="#e0a526" strokeWidth={3} strokeDasharray={`${c * share} ${c}`} transform="rotate(-90 15 15)" />
        </svg>
        <span>{narrowDay}</span>
      </span>
    );
  }
  return (
    <span className={'iz-day' + (today ? ' iz-day-today' : '')} data-day={day.key}>
      {narrowDay}
    </span>
  );
}

/** Chips of the pages internalized this week, at most two lines until "+N more" opens them. */
function Chips({ pages }: { pages: readonly Node[] }) {
  const { t } = useTranslation();
  const box = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  // null while measuring: every chip is laid out, then those past the second line are hidden.
  const [fit, setFit] = useState<number | null>(null);
  useLayoutEffect(() => setFit(null), [pages, open]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el || fit !== null) return;
    const tops = [...el.querySelectorAll<HTMLElement>('.iz-chip[data-chip]')].map((c) => c.offsetTop);
    const lines = [...new Set(tops)].sort((a, b) => a - b);
    const n = tops.filter((y) => y <= (lines[1] ?? lines[0] ?? 0)).length;
    // Room for the "+N more" chip on the second line.
    setFit(n < tops.length ? Math.max(1, n - 1) : tops.length);
  }, [fit]);
  if (pages.length === 0) return <p className="iz-muted">{t('internalize.week.noneYet')}</p>;
  const limit = open || fit === null ? pages.length : fit;
  return (
    <div className="iz-chips" ref={box}>
      {pages.map((p, i) => (
        <Link key={p.id} to={'/node/' + p.id} state={{ from: 'internalize' }} className="iz-chip" hidden={i >= limit} data-chip={p.id}>
          {p.title}
        </Link>
      ))}
      {fit !== null && fit < pages.length && (
        <button type="button" className="iz-chip iz-chip-more" onClick={() => setOpen((o) => !o)}>
          {open ? t('internalize.week.showLess') : t('internalize.week.more', { count: pages.length - fit })}
        </button>
      )}
    </div>
  );
}

export function WeekCard({ figures, historyOpen, onHistory }: { figures: ForYouFigures; historyOpen: boolean; onHistory(): void }) {
  const { t, i18n } = useTranslation();
  const { week } = figures;
  const checked = week.days.filter((d) => d.checkedIn).length;
  const short = new Intl.DateTimeFormat(i18n.language, { weekday: 'short', timeZone: 'UTC' });
  const share = (n: number) => (week.added > 0 ? Math.round((n / week.added) * 100) : 0);
  return (
    <section className="iz-card iz-week">
      <div className="iz-card-head">
        <h3>{t('internalize.thisWeek')}</h3>
        <button type="button" className="qv-btn qv-btn-quiet" aria-pressed={historyOpen} data-history-toggle="" onClick={onHistory}>
          {t('internalize.week.history')}
        </button>
      </div>
      <p className={checked >= 5 ? 'iz-goal-met' : ''} data-week-count={checked}>
        {t('internalize.daysThisWeek', { count: checked, target: 5 })}
      </p>
      <div className="iz-days">
        {week.days.map((d, i) => (
          <div key={d.key} className="iz-day-col">
            <DayCircle day={d} today={i === week.todayIdx} goal={week.todayGoal} answered={week.todayAnswered} label={d.key} />
            <small>{i === week.todayIdx ? t('internalize.today') : short.format(new Date(d.key + 'T12:00:00Z'))}</small>
          </div>
        ))}
      </div>
      <h4>{t('internalize.week.tookIn')}</h4>
      <dl className="iz-took">
        <div>
          <dt>{t('internalize.newPages')}</dt>
          <dd>{week.added}</dd>
        </div>
        <div>
          <dt>{t('internalize.readCount')}</dt>
          <dd>{week.read}</dd>
        </div>
        <div>
          <dt>{t('internalize.internalizedCount')}</dt>
          <dd>{week.internalized}</dd>
        </div>
      </dl>
      <div className="iz-share-bar" aria-hidden="true">
        <span className="iz-share-gold" style={{ width: share(week.internalized) + '%' }} />
        <span className="iz-share-read" style={{ width: Math.max(0, share(week.read) - share(week.internalized)) + '%' }} />
      </div>
      <h4>{t('internalize.week.became')}</h4>
      <Chips pages={week.internalizedThisWeek} />
    </section>
  );
}

const CELL = 13;
const CELL_NARROW = 15;
const GAP = 3;

export function CheckInHistory({ figures, narrow, onHide }: { figures: ForYouFigures; narrow: boolean; onHide(): void }) {
  const { t, i18n } = useTranslation();
  const { calendar } = figures;
  const scroller = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [chosen, setChosen] = useState<CalendarDay | null>(null);
  const [hover, setHover] = useState<CalendarDay | null>(null);
  const cell = narrow ? CELL_NARROW : CELL;
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => setWidth(el.clientWidth);
    measure();
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    ro?.observe(el);
    return () => ro?.disconnect();
  }, []);
  const grid = useMemo(() => historyGrid(calendar, Math.floor((width + GAP) / (cell + GAP))), [calendar, width, cell]);
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollLeft = el.scrollWidth;
  }, [grid]);
  const month = new Intl.DateTimeFormat(i18n.language, { month: 'short', timeZone: 'UTC' });
  const date = new Intl.DateTimeFormat(i18n.language, { month: 'short', day: 'numeric', weekday: 'short' });
  const shownDay = hover ?? chosen;
  const line = shownDay ? dayLine(shownDay) : null;
  return (
    <section className="iz-card iz-history">
      <div className="iz-card-head">
        <h3>{t('internalize.history.title')}</h3>
        <span className="iz-muted" data-history-count={calendar.checkedIn}>
          {t('internalize.history.checkedIn', { checked: calendar.checkedIn, count: calendar.days.length })}
        </span>
        <button type="button" className="qv-btn qv-btn-quiet" onClick={onHide}>
          {t('internalize.history.hide')}
        </button>
      </div>
      <div className="iz-grid-scroll" ref={scroller}>
        <div className="iz-grid" style={{ gridTemplateColumns: `repeat(${grid.weeks.length}, ${cell}px)`, gap: GAP }}>
          {grid.months.map((m) => (
            <span key={m.month} className="iz-grid-month" style={{ gridColumn: m.col + 1, gridRow: 1 }}>
              {month.format(new Date(m.month + '-01T12:00:00Z'))}
            </span>
          ))}
          {grid.weeks.map((col, w) =>
            col.map((c, i) => (
              <button
                key={c.key}
                type="button"
                className={`iz-cell iz-cell-${c.state}` + (chosen?.key === c.key ? ' iz-cell-chosen' : '')}
                style={{ gridColumn: w + 1, gridRow: i + 2, width: cell, height: cell }}
                data-cell={c.key}
                data-state={c.state}
                disabled={!c.day}
                aria-label={c.key}
                onClick={() => c.day && setChosen(c.day)}
                onMouseEnter={() => c.day && setHover(c.day)}
                onMouseLeave={() => setHover(null)}
              />
            )),
          )}
        </div>
      </div>
      <p className="iz-history-line" data-history-line="">
        {shownDay && line ? t('internalize.history.line.' + line.key, { date: date.format(new Date(shownDay.at)), ...line.values }) : '\u00a0'}
      </p>
      <div className="iz-legend">
        {(['on', 'part', 'miss', 'rest'] as const).map((s) => (
          <span key={s}>
            <i className={`iz-cell iz-cell-${s}`} /> {t('internalize.history.legend.' + s)}
          </span>
        ))}
      </div>
    </section>
  );
}

export function GrowthCard({ figures }: { figures: ForYouFigures }) {
  const { t, i18n } = useTranslation();
  const { series, internalizedNow, meanInterval } = figures;
  const W = 600;
  const H = 140;
  const paths = growthPaths(series, W, H);
  const since = series.find((p) => p.internalized !== null)?.date;
  const fmt = new Intl.DateTimeFormat(i18n.language, { month: 'short', day: 'numeric' });
  const total = series[series.length - 1]?.total ?? 0;
  return (
    <section className="iz-card iz-growth">
      <h3>{t('internalize.growth.title')}</h3>
      {since && <p className="iz-muted">{t('internalize.growth.since', { date: fmt.format(new Date(keyNoon(since))) })}</p>}
      <div className="iz-growth-figures">
        <div>
          <span className="iz-muted">{t('internalize.growth.now')}</span>
          <p>
            <b className="iz-gold-number" data-internalized-now={internalizedNow}>{internalizedNow}</b> / {total} {t('internalize.growth.pages')}
          </p>
        </div>
        <div>
          <span className="iz-muted">{t('internalize.growth.interval')}</span>
          <p data-mean-interval={meanInterval ?? ''}>{meanInterval === null ? t('internalize.growth.noneYet') : t('internalize.growth.days', { count: meanInterval })}</p>
        </div>
      </div>
      {series.length < 2 ? (
        <p className="iz-muted" data-growth-empty="">{t('internalize.growth.started')}</p>
      ) : (
        <>
          <div className="iz-chart-box">
            <svg className="iz-chart" viewBox={`0 0 ${W} ${H}`} preserveAspectRatio="none" role="img" aria-label={t('internalize.growth.title')}>
              <path d={paths.area} className="iz-chart-area" />
              <path d={paths.total} className="iz-chart-total" />
              <path d={paths.line} className="iz-chart-line" />
            </svg>
            {/* The dot sits outside the stretched drawing so that it stays round. */}
            {paths.last && <span className="iz-chart-dot" style={{ left: `${(paths.last.x / W) * 100}%`, top: `${(paths.last.y / H) * 100}%` }} />}
          </div>
          <div className="iz-chart-axis">
            <span>{fmt.format(new Date(keyNoon(series[0]!.date)))}</span>
            <span>{t('internalize.today')}</span>
          </div>
        </>
      )}
      <div className="iz-legend">
        <span>
          <i className="iz-legend-total" /> {t('internalize.growth.all')}
        </span>
        <span>
          <i className="iz-legend-gold" /> {t('internalize.internalizedCount')}
        </span>
      </div>
    </section>
  );
}

export function readHistoryOpen(wiki: Wiki): boolean {
  return readKey(wiki.storage, HISTORY_OPEN_KEY) === '1';
}
export function writeHistoryOpen(wiki: Wiki, open: boolean): void {
  writeKey(wiki.storage, HISTORY_OPEN_KEY, open ? '1' : '0');
}

