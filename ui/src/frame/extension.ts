// The record through which the desktop install hands its views and services to the shell.
// An absent field makes the shell fall back to its web behaviour.
import type { ComponentType, ReactNode } from 'react';
import type { TourStep } from './tour/steps';

export type OpenTarget = { pageId: string } | { chapter: string } | { file: string };

export type SettingsRow = (row: { label: ReactNode; description?: ReactNode; control?: ReactNode; danger?: boolean }) => ReactNode;

export type UpdateCheckProps = { version: string; row: SettingsRow };

export type ExtraRoute = { path: string; load: () => Promise<{ default: ComponentType }> };

export type DesktopExtension = {
  Layout?: ComponentType<{ children?: ReactNode }>;
  routes?: ExtraRoute[];
  VaultSettings?: ComponentType<{ row: SettingsRow }>;
  AgentSettings?: ComponentType<{ row: SettingsRow }>;
  DisplaySettings?: ComponentType<{ row: SettingsRow }>;
  UpdateCheck?: ComponentType<UpdateCheckProps>;
  useAsk?: () => unknown;
  inbox?: unknown;
  reviewSetting?: { get(): string | null; set(value: string | null): void };
  openLink?: (url: string) => boolean;
  openRelativeLink?: (href: string) => void | Promise<void>;
  revealWiki?: (volumeId: string, pageId?: string) => Promise<void>;
  revealLabelKey?: string;
  revealKeptCopy?: (path: string) => Promise<void>;
  openInNewWindow?: (target: OpenTarget) => Promise<void>;
  secondaryWindow?: boolean;
  sourceTrace?: () => Promise<{ reach: unknown; openChat: unknown; openFile: unknown }>;
  tourSteps?: TourStep[];
  readClipboardText?: () => Promise<string | null>;
  signInWithBrowser?: () => Promise<unknown>;
};

let current: DesktopExtension | null = null;

export function registerDesktopExtension(ext: DesktopExtension): void {
  current = ext;
}

/** The registered desktop record, or null on the web. */
export function desktopExtension(): DesktopExtension | null {
  return current;
}

export function clearDesktopExtensionForTest(): void {
  current = null;
}
