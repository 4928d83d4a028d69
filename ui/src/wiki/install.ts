// What the wiki hands to the frame at start-up: its views by route, each loaded on first use.
import type { Services } from '../frame/registry';

export function wikiServices(): Partial<Services> {
  return {
    views: { '/': () => import('./globe/HomePage'), '/node/:id': () => import('./views/NodePage') },
  };
}
