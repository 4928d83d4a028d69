// The subsystems' parts, handed to the frame's registry before the desktop start-up reads it.
import type { i18n } from 'i18next';
import { provideServices, services, type Services } from '../frame/registry';
import { agentServices } from '../agent/install';
import { sourcesServices } from '../sources/install';
import { contentsServices } from '../wiki/contents/install';
import { filingServices } from '../wiki/filing/install';
import { memoryServices } from '../wiki/memory/install';
import { wikiServices } from '../wiki/install';
import { sharedDatabase } from './repository';
import { wikiWindowServices } from './wikiWindow';

/** Adds a subsystem's parts; the records it shares with others are merged, not replaced. */
export function provideSubsystem(part: Partial<Services>): void {
  provideServices({
    ...part,
    views: { ...services.views, ...part.views },
    slots: { ...services.slots, ...part.slots },
    settingsContent: { ...services.settingsContent, ...part.settingsContent },
    extension: { ...services.extension, ...part.extension },
    startup: { ...services.startup, ...part.startup },
    notices: [...services.notices, ...(part.notices ?? [])],
  });
}

export type StartupFacts = {
  /** The interface zoom factor (1 = 100 %). */
  zoom: () => number;
};

export function provideSubsystems(texts: i18n, facts: StartupFacts): void {
  provideSubsystem(sourcesServices(texts, { zoom: facts.zoom, database: sharedDatabase }));
  provideSubsystem(wikiServices(texts));
  provideSubsystem(memoryServices(texts));
  provideSubsystem(contentsServices(texts));
  provideSubsystem(wikiWindowServices());
  provideSubsystem(filingServices(texts));
  provideSubsystem(agentServices());
}
