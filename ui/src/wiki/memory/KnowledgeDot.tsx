// A page's knowledge state as a small dot in its colour; a flashing state pulses.
import type { KnowledgeState } from './knowledge';

export function KnowledgeDot({ state, size = 12, dim = false }: { state: Pick<KnowledgeState, 'color' | 'flashing' | 'stage'> | null; size?: number; dim?: boolean }) {
  return (
    <span
      className={'qv-dot' + (state?.flashing ? ' qv-dot-flash' : '') + (dim ? ' qv-dot-dim' : '')}
      data-stage={state?.stage ?? 'cold'}
      aria-hidden="true"
      style={{ width: size, height: size, background: state?.color ?? 'rgb(79, 83, 91)' }}
    />
  );
}
