// The file plug-in within the scopes the native side granted (the vault's wiki and sources
// roots and the archive folder beside them): absolute paths only.
import { invoke } from './transport';

export const fs = {
  exists: (path: string) => invoke<boolean>('plugin:fs|exists', { path }),
  /** With every missing parent. */
  mkdir: async (path: string) => void (await invoke('plugin:fs|mkdir', { path, options: { recursive: true } })),
  /** One folder; fails when the path exists already. */
  makeFolder: async (path: string) => void (await invoke('plugin:fs|mkdir', { path, options: { recursive: false } })),
  readTextFile: (path: string) => invoke<string>('plugin:fs|read_text_file', { path }),
  writeTextFile: async (path: string, data: string) => void (await invoke('plugin:fs|write_text_file', { path, data })),
  copyFile: async (fromPath: string, toPath: string) => void (await invoke('plugin:fs|copy_file', { fromPath, toPath })),
  rename: async (oldPath: string, newPath: string) => void (await invoke('plugin:fs|rename', { oldPath, newPath })),
  remove: async (path: string) => void (await invoke('plugin:fs|remove', { path })),
  async stat(path: string): Promise<{ size: number; mtimeMs: number }> {
    const info = await invoke<{ size: number; mtime: number | null }>('plugin:fs|stat', { path });
    return { size: Number(info.size), mtimeMs: Number(info.mtime ?? 0) };
  },
};
