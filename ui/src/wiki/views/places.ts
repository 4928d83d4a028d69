// The places of the page view that other features fill, each given the page shown:
//   banner        above the header: the pending-change banner
//   notice        the one notice line with its actions
//   titleActions  between Lock and Delete: Edit/Read and what else acts on the whole page
//   languageRow   under the title: the language versions
//   body          replaces the rendered body: the pending-change diff, the whole-page editor
//   afterBody     under the body: other fields a change updates, the page notes panel
//   quiz          the quiz section at the end of the main column
//   details       in the details column after "Verified": "Local history" and the like
//   overlays      the history panel, question editor, selection toolbar and popovers
// A place without a component stays empty. The start-up sets them before the view is drawn.
import type { ComponentType } from 'react';
import type { Node } from '../records';

export type NodePlace = 'banner' | 'notice' | 'titleActions' | 'languageRow' | 'body' | 'afterBody' | 'quiz' | 'details' | 'overlays';
export type NodePlaceProps = { page: Node };

export const nodePagePlaces: Partial<Record<NodePlace, ComponentType<NodePlaceProps>>> = {};

export function provideNodePagePlace(place: NodePlace, component: ComponentType<NodePlaceProps> | undefined): void {
  if (component) nodePagePlaces[place] = component;
  else delete nodePagePlaces[place];
}
