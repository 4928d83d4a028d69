// A card's header: the chapter breadcrumb, the page's title with its dot, and the controls.
import type { ReactNode } from 'react';
import { Link } from 'react-router';
import type { KnowledgeState } from '../knowledge';
import { KnowledgeDot } from '../KnowledgeDot';

/** Trimmed non-empty parts; more than four show the first, "…" and the last two. */
export function breadcrumbParts(path: string): { label: string; path: string | null }[] {
  const parts = path.split('/').map((p) => p.trim()).filter((p) => p !== '');
  const all = parts.map((label, i) => ({ label, path: parts.slice(0, i + 1).join('/') }));
  if (all.length <= 4) return all;
  return [all[0]!, { label: '…', path: null }, ...all.slice(-2)];
}

export function QuizHeader({
  source,
  nodeId,
  state,
  controls,
  wash,
}: {
  source?: { categoryPath: string; title?: string };
  nodeId: string;
  state: KnowledgeState | null;
  controls: ReactNode;
  wash?: boolean;
}) {
  const crumbs = breadcrumbParts(source?.categoryPath ?? '');
  const title = source?.title;
  return (
    <div className={'qv-header' + (wash ? ' qv-header-wash' : '')} data-quiz-header="">
      {(crumbs.length > 0 || title) && (
        <div className="qv-source">
          {crumbs.length > 0 && (
            <nav className="qv-crumbs">
              {crumbs.map((c, i) => (
                <span key={i} className="qv-crumb">
                  {i > 0 && <span className="qv-crumb-sep">/</span>}
                  {c.path === null ? <span>{c.label}</span> : <Link to="/toc" state={{ focusCategory: c.path }}>{c.label}</Link>}
                </span>
              ))}
            </nav>
          )}
          {title && (
            <Link className="qv-page-link" to={'/node/' + nodeId} state={{ from: 'internalize' }}>
              <KnowledgeDot state={state} size={12} />
              <span>{title}</span>
            </Link>
          )}
        </div>
      )}
      <div className="qv-controls">{controls}</div>
    </div>
  );
}
