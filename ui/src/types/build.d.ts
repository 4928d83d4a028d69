// Compiled in by the build (vite.config.ts).
declare const __VARZO_BUILD_ID__: string;
