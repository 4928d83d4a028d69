import { useEffect, useState } from 'react';
import { listen } from '../../desktop/transport';
import { update, type UpdateState } from '../../desktop/update';
import { capabilities } from '../../shared/platform';
import { useStore } from '../../shared/store';
import { windowProtocol } from '../registry';

/** The last update state, following "update-state"; null while unknown or when self-update is off. */
export function useUpdateState(): UpdateState | null {
  const { selfUpdate } = useStore(capabilities);
  const [state, setState] = useState<UpdateState | null>(null);
  useEffect(() => {
    if (!selfUpdate) return;
    let alive = true;
    let heard = false;
    const off = listen<UpdateState>('update-state', (s) => {
      heard = true;
      if (alive) setState(s);
    });
    update.state().then(
      (s) => {
        if (alive && !heard) setState(s);
      },
      () => {},
    );
    return () => {
      alive = false;
      off();
    };
  }, [selfUpdate]);
  return selfUpdate ? state : null;
}

/** Saves every window's work (at most 6 s for the others), then restarts into the new version. */
export function restartToUpdate(): Promise<void> {
  const protocol = windowProtocol();
  if (!protocol) return update.restart().then(() => {});
  return protocol.quitAfterFlush(() => update.restart());
}
