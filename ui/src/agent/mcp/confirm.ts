// The volume confirmation of the main window: one question at a time, shown by the mounted dialog
// host; the tool's answer does not wait longer than 45 s, but a later confirmation still runs.
import { createStore, type Store } from '../../shared/store';

export type VolumeQuestion = {
  title: string;
  body: string;
  note: string;
  confirmLabel: string;
  /** Makes the change; answers whether it succeeded. */
  change(): Promise<boolean>;
};

export type ConfirmOutcome = 'unavailable' | 'busy' | 'declined' | 'done' | 'failed' | 'waiting';

export const CONFIRM_WAIT_MS = 45_000;

type Asked = VolumeQuestion & { settle(yes: boolean): Promise<void> };

export type VolumeConfirm = {
  question: Store<Asked | null>;
  /** Counts a mounted dialog host; answers its unmounting. */
  mountHost(): () => void;
  confirmVolumeChange(question: VolumeQuestion): Promise<ConfirmOutcome>;
  /** The user's answer to the open question. */
  answer(yes: boolean): Promise<void>;
};

export function createVolumeConfirm(deps: {
  bringForward(): Promise<void>;
  setTimeout?: (fn: () => void, ms: number) => unknown;
  log?: Pick<Console, 'warn'>;
}): VolumeConfirm {
  const question = createStore<Asked | null>(null);
  const later = deps.setTimeout ?? ((fn: () => void, ms: number) => setTimeout(fn, ms));
  const log = deps.log ?? console;
  let hosts = 0;

  return {
    question,
    mountHost() {
      hosts++;
      let mounted = true;
      return () => {
        if (mounted) hosts--;
        mounted = false;
      };
    },
    confirmVolumeChange(q) {
      if (hosts === 0) return Promise.resolve('unavailable');
      if (question.get()) return Promise.resolve('busy');
      return new Promise<ConfirmOutcome>((resolve) => {
        let answered = false;
        const finish = (outcome: ConfirmOutcome) => {
          if (answered) return;
          answered = true;
          resolve(outcome);
        };
        const asked: Asked = {
          ...q,
          async settle(yes) {
            if (question.get() === asked) question.set(null);
            if (!yes) return finish('declined');
            let ok = false;
            try {
              ok = await q.change();
            } catch (error) {
              log.warn('[agent-confirm] change failed', error);
            }
            finish(ok ? 'done' : 'failed');
          },
        };
        question.set(asked);
        deps.bringForward().catch(() => {});
        later(() => finish('waiting'), CONFIRM_WAIT_MS);
      });
    },
    async answer(yes) {
      const asked = question.get();
      if (asked) await asked.settle(yes);
    },
  };
}
