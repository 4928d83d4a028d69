import type { WindowProtocol } from './protocol';

let protocol: WindowProtocol | null = null;

export function setWindowProtocol(p: WindowProtocol | null): void {
  protocol = p;
}

/** This window's protocol, once the desktop install has created it. */
export function windowProtocol(): WindowProtocol | null {
  return protocol;
}
