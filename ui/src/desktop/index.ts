// The gate to the native side. The rest of the interface uses these, never fetch or globals.
export * as desktop from './commands';
export { invoke, listen, emit, isDesktop, raw } from './transport';
export { installDesktop, openInNewWindow } from './install';
export { capabilities, desktopOs } from './facts';
