export type TourEvent = 'committed' | 'openedNode' | 'startedRound' | 'reviewing';
export type TourAction = 'openMessage' | 'addToWiki' | 'openPage' | 'startRound';

export type TourStep = {
  id: string;
  route: string;
  anchor?: string;
  i18nKey?: string;
  textKey?: string;
  textKeyHave?: string;
  advanceOn?: TourEvent;
  placement: 'center' | 'anchor';
  action?: TourAction;
  passthrough?: boolean;
  anchorWideOnly?: boolean;
  ingestTab?: string;
};

export const DESKTOP_TOUR_STEPS: readonly TourStep[] = [
  { id: 'welcome', route: '/sources', placement: 'center', textKey: 'desktop.tour.welcome' },
  { id: 'sources', route: '/sources', anchor: 'workspaceSetup', placement: 'anchor', textKey: 'desktop.tour.sources' },
  {
    id: 'messages',
    route: '/ingest',
    ingestTab: 'messages',
    anchor: 'messages',
    placement: 'anchor',
    advanceOn: 'committed',
    action: 'addToWiki',
    textKey: 'desktop.tour.messages',
    textKeyHave: 'desktop.tour.messagesHave',
  },
  { id: 'wiki', route: '/toc', anchor: 'wiki', placement: 'anchor', textKey: 'desktop.tour.wiki' },
  {
    id: 'home',
    route: '/',
    anchor: 'globe',
    placement: 'anchor',
    advanceOn: 'openedNode',
    action: 'openPage',
    passthrough: true,
    textKey: 'desktop.tour.home',
  },
  {
    id: 'internalize',
    route: '/internalize',
    anchor: 'todayRound',
    placement: 'anchor',
    advanceOn: 'startedRound',
    action: 'startRound',
    textKey: 'desktop.tour.internalize',
  },
  { id: 'signin', route: '/account', placement: 'center', textKey: 'desktop.tour.signin' },
];

export function stepText(step: TourStep): string {
  return step.textKey ?? 'tour.steps.' + (step.i18nKey ?? step.id);
}
