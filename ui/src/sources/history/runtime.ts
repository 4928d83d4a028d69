// One window's file history and the history view's request (the path it shows, if any).
import { createStore, type Store } from '../../shared/store';
import { createFileHistory, type FileHistoryService } from './fileHistory';

export type HistoryRuntime = {
  service: FileHistoryService;
  /** the path whose history view is open */
  showing: Store<string | null>;
  show(path: string): void;
  close(): void;
};

let runtime: HistoryRuntime | null = null;

export function historyRuntime(): HistoryRuntime {
  if (runtime) return runtime;
  const showing = createStore<string | null>(null);
  runtime = {
    service: createFileHistory(),
    showing,
    show: (path) => showing.set(path),
    close: () => showing.set(null),
  };
  return runtime;
}
