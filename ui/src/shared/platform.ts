// What the interface knows of the platform: the operating system and the capability record,
// read once at start-up and kept in stores.
import { facts, type Capabilities, type DesktopOs } from '../desktop/facts';
import { createStore } from './store';

export const FALLBACK_CAPABILITIES: Capabilities = {
  fileClipboard: true,
  spellCheck: true,
  trash: true,
  webEval: true,
  openMhtml: true,
  webSaveFormat: 'mhtml',
  dropInPhysicalPixels: true,
  dragInPage: true,
  selfUpdate: false,
  mediaRelay: false,
};

export const capabilities = createStore<Capabilities>(FALLBACK_CAPABILITIES);
export const desktopOs = createStore<DesktopOs>('windows');

/** Lays a native answer over the fallback record, key by key, keeping only values of the right type. */
export function mergeCapabilities(answer: unknown): Capabilities {
  const out: Capabilities = { ...FALLBACK_CAPABILITIES };
  if (typeof answer !== 'object' || answer === null) return out;
  const rec = answer as Record<string, unknown>;
  for (const key of Object.keys(FALLBACK_CAPABILITIES) as (keyof Capabilities)[]) {
    const v = rec[key];
    if (v !== undefined && typeof v === typeof FALLBACK_CAPABILITIES[key]) (out as Record<string, unknown>)[key] = v;
  }
  return out;
}

export async function readOs(root: HTMLElement = document.documentElement): Promise<void> {
  try {
    const os = await facts.os();
    if (os === 'windows' || os === 'macos' || os === 'linux') desktopOs.set(os);
  } catch {
    console.warn('[desktop] could not read the OS; keeping Windows chrome');
  }
  root.setAttribute('data-desktop-os', desktopOs.get());
}

export async function readCapabilities(): Promise<void> {
  try {
    capabilities.set(mergeCapabilities(await facts.capabilities()));
  } catch {
    console.warn('[desktop] could not read the OS capabilities; keeping the defaults');
  }
}
