// The active volume's page limit: filing, imports and new pages never take it past 500 live pages.
import { ACTIVE_VOLUME_CAP } from './volumes';

export { ACTIVE_VOLUME_CAP };

/** Whether adding `added` pages to a volume of `count` live pages passes the limit. */
export function exceedsActiveVolumeCap(count: number, added: number): boolean {
  return count + added > ACTIVE_VOLUME_CAP;
}
