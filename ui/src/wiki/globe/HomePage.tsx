// The home view "/": the active volume's counts, the knowledge globe with its legend and hint, and
// the memo assistant.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useNavigate } from 'react-router';
import { tourState } from '../../frame/tour/tour';
import { useWiki, wikiStore, type Wiki } from '../store';
import { volumeOf } from '../store/volumes';
import { isInternalized, knowledgeColor } from '../memory/knowledge';
import { useTodayBase } from '../memory/today';
import { MemoAssistant } from '../memory/review/MemoAssistant';
import { KnowledgeGlobe, type EngineLoader } from './KnowledgeGlobe';
import type { GlobePageInput } from './model';
import './home.css';

function useDarkTheme(): boolean {
  const [dark, setDark] = useState(() => document.documentElement.classList.contains('dark'));
  useEffect(() => {
    const mo = new MutationObserver(() => setDark(document.documentElement.classList.contains('dark')));
    mo.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });
    return () => mo.disconnect();
  }, []);
  return dark;
}

/** The guided tour waits for the user to open a page from the globe. */
function usePickFlag(): boolean {
  const s = useSyncExternalStore(tourState.subscribe, tourState.get, tourState.get);
  return s.active && s.steps[s.stepIndex]?.id === 'home';
}

export function HomeView({ wiki = wikiStore, load }: { wiki?: Wiki; load?: EngineLoader }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const dark = useDarkTheme();
  const pick = usePickFlag();
  const nodes = useWiki((s) => s.nodes, wiki);
  const activeId = useWiki((s) => s.activeTreeId, wiki);
  const edges = useWiki((s) => s.edges, wiki);
  const base = useTodayBase(wiki);
  const pages = useMemo(() => nodes.filter((n) => volumeOf(n) === activeId), [nodes, activeId]);
  const states = useMemo(() => new Map((base?.snapshot ?? []).map((r) => [r.n.id, r.st])), [base]);
  const input: GlobePageInput[] = useMemo(
    () => pages.map((p) => {
      const st = states.get(p.id);
      return { id: p.id, title: p.title, flag: p.flag, state: st ? { K: st.K, color: st.color, brightness: st.brightness, flashing: st.flashing } : null };
    }),
    [pages, states],
  );
  const internalized = pages.filter((p) => isInternalized(states.get(p.id))).length;
  const legend: [string, string][] = [
    [t('home.legendNew'), knowledgeColor('cold', 0)],
    [t('home.legendLearning'), knowledgeColor('familiar', 0.75)],
    [t('home.legendInternalized'), knowledgeColor('mastered', 0.95)],
  ];

  return (
    <div className="vz-home" data-testid="home-view">
      <header className="vz-home-head">
        <div>
          <h1>{t('home.title')}</h1>
          <p className="vz-home-sub">{t('home.subtitle')}</p>
        </div>
        <p className="vz-home-counts">
          <span data-count="nodes"><strong>{pages.length}</strong> {t('home.nodes')}</span>
          <span data-count="internalized"><strong>{internalized}</strong> {t('home.internalized')}</span>
        </p>
      </header>
      {pages.length === 0 ? (
        <div className="vz-home-empty vz-globe" style={{ background: dark ? '#121315' : '#0a0c18' }}>
          <p>{t('home.empty')}</p>
        </div>
      ) : (
        <>
          <KnowledgeGlobe pages={input} edges={edges} pick={pick} theme={dark ? 'dark' : 'light'} onOpen={(id) => void navigate(`/node/${id}`, { state: { from: 'graph' } })} {...(load ? { load } : {})} />
          <div className="vz-home-under">
            <ul className="vz-home-legend">
              {legend.map(([label, color]) => <li key={label}><span style={{ background: color }} />{label}</li>)}
            </ul>
            <p className="vz-home-hint">{t('home.hint')}</p>
          </div>
          <MemoAssistant wiki={wiki} />
        </>
      )}
    </div>
  );
}

export default function HomePage() {
  return <HomeView />;
}
